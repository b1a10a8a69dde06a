// The named-pipe link to a host application that serves it: the instance
// connects as a client, sends its inquiry, learns whether the server is the
// host application, and answers every message it receives while connected.
// Pipe names are paths in the machine's "pipes" folder.
//
// Connecting is cheap when no server runs: the link connects only to a pipe
// whose server is there (both ends exist and someone reads the server's
// input), so a missing server costs a few file checks, never the client's
// retry wait; and it does not connect again while connected.
//
// Threads: connect and disconnect on the instance's threads (a second
// connect may run on the audio thread); callbacks on the connection's own
// thread. The flags are atomic.
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstddef>

class HostPipeConnection : private juce::InterprocessConnection {
public:
  static constexpr juce::uint32 kMessageHeader = 0xF2B49E2C;
  static constexpr const char* kPipeName = "QOV_HOST_PLUGIN_CONNECTION";
  static constexpr const char* kInquiry = "QOV_PLUGIN_HOST_INQUIRY_REQUEST";
  static constexpr const char* kHostIdentification = "QOV_HOST_INQUIRY_IS_QOV_HOST";
  static constexpr const char* kReceived = "QOV_HOST_INQUIRY_RECEIVED";

  HostPipeConnection() : juce::InterprocessConnection(false, kMessageHeader) {}
  ~HostPipeConnection() override;

  // Connects to the named pipe unless connected already; answers whether
  // the link is connected now (the instance's pipeConnected).
  bool connect(const juce::String& pipeName = kPipeName);
  void disconnectLink();

  bool isPipeConnected() const { return pipeConnected.load(); }
  // The server said it is the host application.
  bool isHostApplication() const { return hostIsApplication.load(); }

  // Where a pipe of that name lives on this machine.
  static juce::File pipePath(const juce::String& pipeName);
  // A server made the pipe at that path and reads its input.
  static bool serverIsListening(const juce::File& path);
  // True when a message (the received block) is the host's identification:
  // its text up to the first NUL, or the whole block without one.
  static bool isHostIdentification(const void* data, std::size_t size);

  // The connection's callbacks, public for tests and the fuzz target.
  void connectionMade() override;
  void connectionLost() override {}
  void messageReceived(const juce::MemoryBlock& message) override;

private:
  bool sendText(const char* text);

  std::atomic<bool> pipeConnected{false};
  std::atomic<bool> hostIsApplication{false};
};
