#pragma once
// The operating-system services that the plug-in core needs, behind small
// interfaces: the Linux implementations are the defaults, and tests put fakes
// in their place for the life of a scope.

#include <cstdint>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

// The install folder that the installer records in the registry.
class YInstallPathSource {
 public:
  virtual ~YInstallPathSource() = default;
  // The value at its full length; false when the key or the value is missing.
  virtual bool readInstallPath(juce::String& path) = 0;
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
  // The windows that were disabled for the dialog window; none when it has no
  // native window.
  virtual std::vector<WindowHandle> disableOtherWindows(juce::Component& dialogWindow) = 0;
  virtual void enableWindows(const std::vector<WindowHandle>& windows) = 0;
};

namespace YPlatformServices {

YInstallPathSource& installPath();
YUserNameSource& userName();
YWindowModality& windowModality();

// Replace one service (null restores the Linux one). Replacing the install
// path source forgets the cached install folder.
void setInstallPathSource(YInstallPathSource* source);
void setUserNameSource(YUserNameSource* source);
void setWindowModality(YWindowModality* modality);

}  // namespace YPlatformServices
