#pragma once
// The Linux implementations of the plug-in's platform services.

#include "plugin/core/foundation/YPlatformServices.h"

class YLinuxInstallPathSource : public YInstallPathSource {
 public:
  // Where the installer records the install folder.
  static constexpr const char* installKey = "software\\YELT\\QOV";
  static constexpr const char* installValue = "Path";
  bool readInstallPath(juce::String& path) override;
  // An unprepared machine has no registry to hold the value.
  juce::String describeMissingPath() override;
};

class YLinuxUserNameSource : public YUserNameSource {
 public:
  bool readUserName(juce::String& name) override;
};

// The process's top-level windows are its JUCE desktop windows.
class YJuceWindowModality : public YWindowModality {
 public:
  std::vector<WindowHandle> disableOtherWindows(juce::Component& dialogWindow) override;
  void enableWindows(const std::vector<WindowHandle>& windows) override;
};

// Linux timers already have the resolution the modules want.
class YLinuxTimerResolution : public YTimerResolution {
 protected:
  void beginPeriod(int) override {}
};
