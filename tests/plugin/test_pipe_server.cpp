/*
 * listen makes a fresh pipe and polls until HostPipeConnection sees a listener. messageReceived
 * adds to the locked record on the connection's thread and wakes waitFor.
 */
#include "tests/plugin/test_pipe_server.h"

#include <cstring>
#include <thread>

namespace yelt::test {

bool TestPipeServer::listen(const juce::String& name) {
  const juce::File path = HostPipeConnection::pipePath(name);
  path.getParentDirectory().createDirectory();
  // mustNotExist true fails when the pipe already exists; -1 sets no receive time-out.
  if (!createPipe(path.getFullPathName(), -1, true)) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every millisecond, for up to 60 seconds.
  while (!HostPipeConnection::serverIsListening(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void TestPipeServer::messageReceived(const juce::MemoryBlock& message) {
  std::lock_guard<std::mutex> guard(lock);
  received.push_back(message.toString());
  arrived.notify_all();
}

// The length counts the terminating NUL, so it is sent too.
bool TestPipeServer::sendText(const char* text) { return send(text, std::strlen(text) + 1); }

std::vector<juce::String> TestPipeServer::waitFor(std::size_t count, std::chrono::seconds timeout) {
  std::unique_lock<std::mutex> guard(lock);
  // On time-out the record comes back as it is, possibly shorter than count.
  arrived.wait_for(guard, timeout, [&] { return received.size() >= count; });
  return received;
}

}  // namespace yelt::test
