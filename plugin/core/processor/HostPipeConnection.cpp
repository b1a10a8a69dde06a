#include "plugin/core/processor/HostPipeConnection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/core/machine_root.h"

// The server made both ends and keeps its input open for reading: opening it
// for writing without blocking succeeds only then.
bool HostPipeConnection::serverIsListening(const juce::File& path) {
  const juce::File in(path.getFullPathName() + "_in");
  const juce::File out(path.getFullPathName() + "_out");
  if (!in.exists() || !out.exists()) return false;
  const int fd = ::open(in.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

HostPipeConnection::~HostPipeConnection() { disconnectLink(); }

juce::File HostPipeConnection::pipePath(const juce::String& pipeName) {
  const auto folder = platform::machine_path("pipes");
  return juce::File(juce::String(folder.string())).getChildFile(juce::File::createLegalFileName(pipeName));
}

bool HostPipeConnection::connect(const juce::String& pipeName) {
  if (pipeConnected.load() && isConnected()) return true;
  const juce::File path = pipePath(pipeName);
  // No time-out: an idle link must stay up, and reads end with disconnect.
  const bool connected = serverIsListening(path) && connectToPipe(path.getFullPathName(), -1);
  pipeConnected.store(connected);
  return connected;
}

void HostPipeConnection::disconnectLink() {
  pipeConnected.store(false);
  disconnect();
}

bool HostPipeConnection::isHostIdentification(const void* data, std::size_t size) {
  if (!data) return false;
  const auto* text = static_cast<const char*>(data);
  const std::size_t length = strnlen(text, size);
  const std::size_t expected = std::strlen(kHostIdentification);
  return length == expected && std::memcmp(text, kHostIdentification, expected) == 0;
}

void HostPipeConnection::connectionMade() {
  // Runs inside connectToPipe, before its result is known.
  pipeConnected.store(true);
  sendText(kInquiry);
}

void HostPipeConnection::messageReceived(const juce::MemoryBlock& message) {
  if (isHostIdentification(message.getData(), message.getSize())) hostIsApplication.store(true);
  if (pipeConnected.load()) sendText(kReceived);
}

bool HostPipeConnection::sendText(const char* text) {
  // With its terminating NUL.
  return sendMessage(juce::MemoryBlock(text, std::strlen(text) + 1));
}
