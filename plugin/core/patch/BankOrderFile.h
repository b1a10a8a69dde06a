// The bank order file in the bank folder: the user's own
// "QOVOrderInf_<user>.xml", or the shared "QOVOrderInf.xml" when the user has
// none. Its "BankList" names bank files in display order; the scan moves the
// banks it names to the front of the list. Only the user's file is written.
// Pure functions and file access; any thread.
#pragma once

#include <optional>

#include <juce_core/juce_core.h>

namespace BankOrderFile {

juce::File userFile(const juce::File& folder);
juce::File sharedFile(const juce::File& folder);
// The user's file when it is a file, else the shared one.
juce::File chooseFile(const juce::File& folder);

// The bank names of an order document, in document order: each "Path"
// child's file name without extension. Nothing when the text is no document.
std::optional<juce::StringArray> readNames(const juce::String& xmlText);
// Moves the named banks that are listed to the front, in the document's
// order, the others following in their order; the tracked index follows
// its bank.
void applyOrder(juce::StringArray& list, int& tracked, const juce::StringArray& names);
// Reads the chosen file and applies it; false when it could not be read.
bool applyFile(const juce::File& folder, juce::StringArray& list, int& tracked);
// Writes the user's file from the list.
bool write(const juce::File& folder, const juce::StringArray& bankNames);

}  // namespace BankOrderFile
