#pragma once
// The Linux implementations of the plug-in's platform services.

#include <string_view>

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

// The aggregate "cpu" line of /proc/stat: idle and iowait are idle, the
// rest of the kernel's share (system, irq, softirq, steal) and idle make the
// kernel time, user and nice the user time.
class YLinuxProcessorTimeSource : public YProcessorTimeSource {
 public:
  bool readProcessorTimes(YProcessorTimes& times) override;
  // The times of the line that starts the file's text; false when it is not
  // a complete aggregate line.
  static bool parseAggregateLine(std::string_view text, YProcessorTimes& times);
};
