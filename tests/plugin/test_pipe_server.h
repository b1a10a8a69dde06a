#pragma once
// A host application's end of the plug-in's pipe, for tests: it creates the
// named pipe in the machine's pipe folder, records every message it receives
// and sends texts with their terminating NUL. Callbacks run on the
// connection's own thread; the record is guarded, and waitFor blocks the
// test's thread until enough messages arrived or a time-out passed.

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "plugin/core/processor/HostPipeConnection.h"

namespace yelt::test {

class TestPipeServer : public juce::InterprocessConnection {
public:
  TestPipeServer() : juce::InterprocessConnection(false, HostPipeConnection::kMessageHeader) {}
  ~TestPipeServer() override { disconnect(); }

  // Makes the pipe and answers once the connection's thread reads it (so a
  // client finds the server), false when either fails.
  bool listen(const juce::String& name = HostPipeConnection::kPipeName);
  void connectionMade() override {}
  void connectionLost() override {}
  void messageReceived(const juce::MemoryBlock& message) override;
  bool send(const void* data, std::size_t size) { return sendMessage(juce::MemoryBlock(data, size)); }
  bool sendText(const char* text);

  // The messages so far, once there are at least `count` (or the time-out passed).
  std::vector<juce::String> waitFor(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(10));

private:
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<juce::String> received;
};

}  // namespace yelt::test
