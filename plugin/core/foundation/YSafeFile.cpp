/*
 * Adapts JUCE files and strings to common::replace_file_safely, whose result of 0 means success.
 */
#include "plugin/core/foundation/YSafeFile.h"

#include "common/safe_replace.h"

bool replaceFileSafely(const juce::File& target, const juce::String& utf8Text) {
  // The string's UTF-8 bytes are written without the terminating NUL.
  return common::replace_file_safely(target.getFullPathName().toStdString(), utf8Text.toRawUTF8(),
                                     utf8Text.getNumBytesAsUTF8()) == 0;
}

bool replaceFileSafely(const juce::File& target, const void* data, std::size_t size, common::file_io* io) {
  const std::filesystem::path path = target.getFullPathName().toStdString();
  // Without io, the library's default overload performs the system calls.
  return (io ? common::replace_file_safely(path, data, size, *io) : common::replace_file_safely(path, data, size)) == 0;
}

bool writeXmlFileSafely(const juce::XmlElement& root, const juce::File& target) {
  return replaceFileSafely(target, root.toString(juce::XmlElement::TextFormat()));
}
