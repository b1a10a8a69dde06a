/*
 * Finds, reads, applies and writes the bank order file. applyFile picks the user's file or the
 * shared one and reads it under a 4 MiB cap. It takes the names with readNames and reorders the
 * list with applyOrder. write always produces the user's file and appends ".qvb" to each name,
 * which bankNameOf strips again on reading.
 */
#include "plugin/core/patch/BankOrderFile.h"

#include "plugin/core/foundation/YHelpers.h"
#include "plugin/core/foundation/YNames.h"
#include "plugin/core/foundation/YSafeFile.h"
#include "plugin/core/foundation/YStrings.h"
#include "plugin/core/foundation/YXMLDocument.h"
#include "plugin/core/patch/BankFile.h"

namespace BankOrderFile {

namespace {

constexpr std::uint64_t kMaxOrderFileSize = 4u << 20;

// The file name of a stored path, whichever separator it was written with.
juce::String bankNameOf(const juce::String& path) {
  // The last separator of either kind counts; with none, slash is -1 and the whole path is kept.
  // "C:\Banks/Rock.qvb" gives "Rock.qvb".
  const int slash = std::max(path.lastIndexOfChar('\\'), path.lastIndexOfChar('/'));
  const juce::String fileName = path.substring(slash + 1);
  const int dot = fileName.lastIndexOfChar('.');
  // Only the last dot is cut: "a.b.qvb" gives "a.b", and a name without a dot is kept whole.
  return dot < 0 ? fileName : fileName.substring(0, dot);
}

}  // namespace

juce::File userFile(const juce::File& folder) {
  return folder.getChildFile("QOVOrderInf_" + toFileNamePart(getUserName()) + ".xml");
}

juce::File sharedFile(const juce::File& folder) { return folder.getChildFile("QOVOrderInf.xml"); }

juce::File chooseFile(const juce::File& folder) {
  const juce::File user = userFile(folder);
  return user.existsAsFile() ? user : sharedFile(folder);
}

std::optional<juce::StringArray> readNames(const juce::String& xmlText) {
  YXMLDocument document(xmlText);
  // Only a text with no root gives nothing; a document without "BankList" gives an empty list,
  // which leaves the order unchanged.
  if (!document.getRoot()) return std::nullopt;
  juce::StringArray names;
  if (juce::XmlElement* list = document.getElement("BankList"))
    for (auto* path : list->getChildWithTagNameIterator("Path")) names.add(bankNameOf(YXMLDocument::ownText(*path)));
  return names;
}

void applyOrder(juce::StringArray& list, int& tracked, const juce::StringArray& names) {
  // Walking backwards and moving each name to the front leaves the first name first. With
  // [A,B,C,D] and names [C,A]: A goes to 0, giving [A,B,C,D]; then C goes to 0, giving [C,A,B,D].
  for (int i = names.size() - 1; i >= 0; --i) {
    const int d = list.indexOf(names[i]);
    if (d < 0) continue;
    list.move(d, 0);
    // If the tracked bank is the one moved, it goes to 0. One lying before d shifts up by one, one
    // after d stays, and -1 stays -1.
    if (d == tracked)
      tracked = 0;
    else if (tracked != -1 && tracked < d)
      ++tracked;
  }
}

bool applyFile(const juce::File& folder, juce::StringArray& list, int& tracked) {
  const juce::File file = chooseFile(folder);
  // A missing order file is not an error: the order is unchanged.
  if (!file.existsAsFile()) return true;
  const std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(file, kMaxOrderFileSize);
  if (!bytes) return false;
  const std::optional<juce::StringArray> names = readNames(textFromBytes(bytes->data(), bytes->size()));
  if (!names) return false;
  applyOrder(list, tracked, *names);
  return true;
}

bool write(const juce::File& folder, const juce::StringArray& bankNames) {
  juce::XmlElement root("BankOrderInf_Setting");
  // BankListNum is written, but readNames does not use it.
  root.createNewChildElement("BankListNum")->addTextElement(juce::String(bankNames.size()));
  auto* list = root.createNewChildElement("BankList");
  for (const juce::String& name : bankNames) list->createNewChildElement("Path")->addTextElement(name + ".qvb");
  return writeXmlFileSafely(root, userFile(folder));
}

}  // namespace BankOrderFile
