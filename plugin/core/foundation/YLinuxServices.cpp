#include "plugin/core/foundation/YLinuxServices.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/core/machine_root.h"
#include "platform/registry/registry.h"
#include "plugin/core/foundation/YStrings.h"

bool YLinuxInstallPathSource::readInstallPath(juce::String& path) {
  platform::scoped_reg_key key;
  if (platform::reg_open_key(platform::hkey_local_machine, installKey, platform::registry::key_read, key.out()) != 0)
    return false;
  // Read at whatever length the value has; a long install path is not cut.
  std::string value;
  if (platform::reg_query_string(key.get(), installValue, value) != 0) return false;
  path = textFromBytes(value.data(), value.size());
  return true;
}

juce::String YLinuxInstallPathSource::describeMissingPath() {
  const std::filesystem::path root = platform::machine_root();
  if (root.empty()) return "no machine root (HOME is not set)";
  const std::string rootText = root.string();
  if (!platform::machine_is_set_up(root)) return "no machine is prepared at " + textFromBytes(rootText.data(), rootText.size());
  return juce::String("the registry value \"") + installValue + "\" of HKEY_LOCAL_MACHINE\\" + installKey + " is not set";
}

bool YLinuxUserNameSource::readUserName(juce::String& name) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name[0] != '\0') {
    name = textFromBytes(found->pw_name, std::strlen(found->pw_name));
    return true;
  }
  const char* user = std::getenv("USER");
  if (user == nullptr || *user == '\0') return false;
  name = textFromBytes(user, std::strlen(user));
  return true;
}

namespace {

YWindowModality::WindowHandle handleOf(juce::Component* window) {
  return reinterpret_cast<YWindowModality::WindowHandle>(window);
}

// Menus, tooltips and other temporary windows belong to another window.
bool isOwned(juce::Component& window) {
  auto* peer = window.getPeer();
  return peer == nullptr || (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0;
}

}  // namespace

std::vector<YWindowModality::WindowHandle> YJuceWindowModality::disableOtherWindows(juce::Component& dialogWindow) {
  std::vector<WindowHandle> disabled;
  if (dialogWindow.getPeer() == nullptr) return disabled;
  auto& desktop = juce::Desktop::getInstance();
  for (int i = 0; i < desktop.getNumComponents(); ++i) {
    auto* window = desktop.getComponent(i);
    if (window == nullptr || window == &dialogWindow) continue;
    if (!window->isVisible() || !window->isEnabled() || isOwned(*window)) continue;
    window->setEnabled(false);
    disabled.push_back(handleOf(window));
  }
  return disabled;
}

void YJuceWindowModality::enableWindows(const std::vector<WindowHandle>& windows) {
  // A window that closed meanwhile is no longer on the desktop and is skipped.
  auto& desktop = juce::Desktop::getInstance();
  for (int i = 0; i < desktop.getNumComponents(); ++i) {
    auto* window = desktop.getComponent(i);
    if (std::find(windows.begin(), windows.end(), handleOf(window)) != windows.end()) window->setEnabled(true);
  }
}
