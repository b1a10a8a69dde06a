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

// The folder that the build fills with the test install data.
juce::File testInstallFolder();
// A damaged (or the intact) archive made by the packer.
juce::File malformedArchive(const char* kind);
juce::MemoryBlock fileBytes(const juce::File& file);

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
