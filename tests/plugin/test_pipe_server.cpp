#include "tests/plugin/test_pipe_server.h"

#include <cstring>

namespace yelt::test {

bool TestPipeServer::listen(const juce::String& name) {
  HostPipeConnection::pipePath(name).getParentDirectory().createDirectory();
  return createPipe(HostPipeConnection::pipePath(name).getFullPathName(), -1, true);
}

void TestPipeServer::messageReceived(const juce::MemoryBlock& message) {
  std::lock_guard<std::mutex> guard(lock);
  received.push_back(message.toString());
  arrived.notify_all();
}

bool TestPipeServer::sendText(const char* text) { return send(text, std::strlen(text) + 1); }

std::vector<juce::String> TestPipeServer::waitFor(std::size_t count, std::chrono::seconds timeout) {
  std::unique_lock<std::mutex> guard(lock);
  arrived.wait_for(guard, timeout, [&] { return received.size() >= count; });
  return received;
}

}  // namespace yelt::test
