#pragma once
// Fakes of the plug-in's platform services and a fixture that gives each
// test a fresh machine and HOME, the test install folder as the recorded
// install path, and no process-wide leftovers.

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "plugin/core/foundation/YPlatformServices.h"
#include "tests/support/machine_fixture.h"

namespace yelt::test {

class FakeInstallPath : public YInstallPathSource {
 public:
  bool readInstallPath(juce::String& path) override {
    ++reads;
    if (!present) return false;
    path = value;
    return true;
  }
  bool present = true;
  juce::String value;
  int reads = 0;
};

class FakeUserName : public YUserNameSource {
 public:
  bool readUserName(juce::String& name) override {
    if (!present) return false;
    name = value;
    return true;
  }
  bool present = true;
  juce::String value = "tester";
};

// Pretends that the process has the given windows; records what is disabled.
class FakeWindowModality : public YWindowModality {
 public:
  std::vector<WindowHandle> disableOtherWindows(juce::Component& dialogWindow) override {
    ++disableCalls;
    if (dialogWindow.getPeer() == nullptr) return {};
    disabled = otherWindows;
    return disabled;
  }
  void enableWindows(const std::vector<WindowHandle>& windows) override {
    ++enableCalls;
    for (auto window : windows) std::erase(disabled, window);
  }
  std::vector<WindowHandle> otherWindows = {101, 102};
  std::vector<WindowHandle> disabled;
  int disableCalls = 0;
  int enableCalls = 0;
};

// Processor times that a test sets before each reading; `fails` makes the
// readings fail. Installed for the life of the object.
class FakeProcessorTimes : public YProcessorTimeSource {
 public:
  FakeProcessorTimes() { YPlatformServices::setProcessorTimeSource(this); }
  ~FakeProcessorTimes() override { YPlatformServices::setProcessorTimeSource(nullptr); }
  FakeProcessorTimes(const FakeProcessorTimes&) = delete;
  FakeProcessorTimes& operator=(const FakeProcessorTimes&) = delete;

  bool readProcessorTimes(YProcessorTimes& read) override {
    ++reads;
    if (fails) return false;
    read = times;
    return true;
  }
  // Moves the clock on: `busy` and `idle` ticks pass, the busy ones counted
  // as user time.
  void advance(std::uint64_t busy, std::uint64_t idle) {
    times.user += busy;
    times.idle += idle;
    times.kernel += idle;
  }
  YProcessorTimes times{1000, 3000, 2000};
  bool fails = false;
  int reads = 0;
};

// The folder that the build fills with the test install data.
juce::File testInstallFolder();
// A damaged (or the intact) archive made by the packer.
juce::File malformedArchive(const char* kind);
juce::MemoryBlock fileBytes(const juce::File& file);
// Runs the message loop (the calling thread's) for a while, so posted calls arrive.
void pumpMessages(int ms = 50);

class PluginTest : public MachineTest {
 protected:
  PluginTest();
  ~PluginTest() override;

  juce::File documents() const;
  juce::File userSetting() const { return documents().getChildFile("YELT/QOV/setting"); }

  FakeInstallPath installPath_;
  FakeUserName userName_;
};

}  // namespace yelt::test
