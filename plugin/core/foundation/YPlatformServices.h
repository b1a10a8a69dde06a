#pragma once
// The operating-system services that the plug-in core needs, behind small
// interfaces: the Linux implementations are the defaults, and tests put fakes
// in their place for the life of a scope.

#include <cstdint>
#include <mutex>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

// The install folder that the installer records in the registry.
class YInstallPathSource {
 public:
  virtual ~YInstallPathSource() = default;
  // The value at its full length; false when the key or the value is missing.
  virtual bool readInstallPath(juce::String& path) = 0;
  // Why readInstallPath finds nothing, in words for the error log.
  virtual juce::String describeMissingPath() { return "no install folder is recorded"; }
};

// The name of the user the host runs as.
class YUserNameSource {
 public:
  virtual ~YUserNameSource() = default;
  // False when the name cannot be had.
  virtual bool readUserName(juce::String& name) = 0;
};

// Disables the process's other top-level windows while a dialog runs.
class YWindowModality {
 public:
  using WindowHandle = std::uintptr_t;
  virtual ~YWindowModality() = default;
  // The windows disabled for the dialog: all but the window it shows in;
  // none when it has no native window.
  virtual std::vector<WindowHandle> disableOtherWindows(juce::Component& dialogWindow) = 0;
  virtual void enableWindows(const std::vector<WindowHandle>& windows) = 0;
};

// The system timer resolution, which the first loaded effect module raises
// to 2 ms once; nothing lowers it again.
class YTimerResolution {
 public:
  virtual ~YTimerResolution() = default;
  // Raises the resolution the first time it is called on this object.
  void raiseOnce() {
    std::call_once(raised_, [this] { beginPeriod(2); });
  }

 protected:
  virtual void beginPeriod(int milliseconds) = 0;

 private:
  std::once_flag raised_;
};

// The machine's processor times since boot, in one unit: the CPU meter takes
// the busy share of the interval between two readings. The kernel time
// includes the idle time.
struct YProcessorTimes {
  std::uint64_t idle = 0;
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
};

class YProcessorTimeSource {
 public:
  virtual ~YProcessorTimeSource() = default;
  // False, with times untouched, when they cannot be read.
  virtual bool readProcessorTimes(YProcessorTimes& times) = 0;
};

namespace YPlatformServices {

YInstallPathSource& installPath();
YUserNameSource& userName();
YWindowModality& windowModality();
YTimerResolution& timerResolution();
YProcessorTimeSource& processorTimes();

// Replace one service (null restores the Linux one). Replacing the install
// path source forgets the cached install folder.
void setInstallPathSource(YInstallPathSource* source);
void setUserNameSource(YUserNameSource* source);
void setWindowModality(YWindowModality* modality);
void setTimerResolution(YTimerResolution* resolution);
void setProcessorTimeSource(YProcessorTimeSource* source);

}  // namespace YPlatformServices
