#include "plugin/core/YSafeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool replaceFileSafely(const juce::File& target, const void* data, size_t size) {
  const auto folder = target.getParentDirectory();
  if (!folder.isDirectory()) return false;
  const auto temporary = folder.getNonexistentChildFile("." + target.getFileName(), ".tmp", false);
  const auto temporaryPath = temporary.getFullPathName().toStdString();
  const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const auto* bytes = static_cast<const char*>(data);
  bool ok = true;
  for (size_t done = 0; ok && done < size;) {
    const auto written = ::write(fd, bytes + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    ok = written > 0;
    if (ok) done += static_cast<size_t>(written);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && std::rename(temporaryPath.c_str(), target.getFullPathName().toRawUTF8()) == 0;
  if (!ok) ::unlink(temporaryPath.c_str());
  return ok;
}

bool replaceFileSafely(const juce::File& target, const juce::String& utf8Text) {
  return replaceFileSafely(target, utf8Text.toRawUTF8(), utf8Text.getNumBytesAsUTF8());
}

bool writeXmlFileSafely(const juce::XmlElement& root, const juce::File& target) {
  return replaceFileSafely(target, root.toString(juce::XmlElement::TextFormat()));
}
