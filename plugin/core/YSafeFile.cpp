/*
 * JUCE front ends for common::replace_file_safely, which reports success as 0. Text is passed as
 * its UTF-8 bytes without the terminator.
 */
#include "plugin/core/YSafeFile.h"

#include "common/safe_replace.h"

bool replaceFileSafely(const juce::File& target, const juce::String& utf8Text) {
  return common::replace_file_safely(target.getFullPathName().toStdString(), utf8Text.toRawUTF8(),
                                     utf8Text.getNumBytesAsUTF8()) == 0;
}

bool writeXmlFileSafely(const juce::XmlElement& root, const juce::File& target) {
  return replaceFileSafely(target, root.toString(juce::XmlElement::TextFormat()));
}
