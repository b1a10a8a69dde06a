/*
 * Implements each Linux service on top of the platform layer. The install path comes from a
 * registry value read through platform::reg_*, and any failure is explained from the machine root
 * outward. The user name comes from the password database, falling back to the USER variable.
 * Processor times come from the first line of /proc/stat. Window modality is a pair of calls:
 * disableOtherWindows returns the windows it turned off, and the caller hands that same list back
 * to enableWindows.
 */
#include "plugin/core/foundation/YLinuxServices.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <array>
#include <charconv>
#include <string>

#include "platform/core/machine_root.h"
#include "platform/registry/registry.h"
#include "plugin/core/foundation/YStrings.h"

bool YLinuxInstallPathSource::readInstallPath(juce::String& path) {
  platform::scoped_reg_key key;
  // Any nonzero status counts as failure; path is assigned only after the value has been read, so
  // on failure it keeps its old text.
  if (platform::reg_open_key(platform::hkey_local_machine, installKey, platform::registry::key_read, key.out()) != 0)
    return false;
  // Read at whatever length the value has; a long install path is not cut.
  std::string value;
  if (platform::reg_query_string(key.get(), installValue, value) != 0) return false;
  // Going through textFromBytes turns ill-formed bytes into U+FFFD instead of handing them to
  // JUCE's own conversions.
  path = textFromBytes(value.data(), value.size());
  return true;
}

juce::String YLinuxInstallPathSource::describeMissingPath() {
  const std::filesystem::path root = platform::machine_root();
  // The checks run from the outermost cause inward, so the log names the first thing that is
  // missing.
  if (root.empty()) return "no machine root (HOME is not set)";
  const std::string rootText = root.string();
  if (!platform::machine_is_set_up(root)) return "no machine is prepared at " + textFromBytes(rootText.data(), rootText.size());
  return juce::String("the registry value \"") + installValue + "\" of HKEY_LOCAL_MACHINE\\" + installKey + " is not set";
}

bool YLinuxUserNameSource::readUserName(juce::String& name) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[1024];
  // getpwuid_r fails when there is no entry or when the entry does not fit the 1024-byte buffer,
  // and an empty name counts as missing too; in each case the USER variable is tried next.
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
  // The component's address serves as the handle; enableWindows matches it against the components
  // still on the desktop.
  return reinterpret_cast<YWindowModality::WindowHandle>(window);
}

// Menus, tooltips and other temporary windows belong to another window.
bool isOwned(juce::Component& window) {
  auto* peer = window.getPeer();
  // A window without a native peer also counts as owned, so it is never disabled.
  return peer == nullptr || (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0;
}

}  // namespace

std::vector<YWindowModality::WindowHandle> YJuceWindowModality::disableOtherWindows(juce::Component& dialogWindow) {
  std::vector<WindowHandle> disabled;
  // With no native window nothing is disabled, and enableWindows later receives an empty list.
  if (dialogWindow.getPeer() == nullptr) return disabled;
  // A dialog shown inside its owner's window (the file browser's box) needs
  // that window's input: only the windows it is not in are disabled.
  juce::Component* own = dialogWindow.getTopLevelComponent();
  auto& desktop = juce::Desktop::getInstance();
  for (int i = 0; i < desktop.getNumComponents(); ++i) {
    auto* window = desktop.getComponent(i);
    if (window == nullptr || window == own) continue;
    // Windows that are already disabled stay out of the list, so enableWindows does not re-enable
    // a window that something else turned off.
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

bool YLinuxProcessorTimeSource::parseAggregateLine(std::string_view text, YProcessorTimes& times) {
  // Only the first line is parsed; the per-CPU lines after it are ignored.
  const std::string_view line = text.substr(0, text.find('\n'));
  constexpr std::string_view label = "cpu ";
  if (!line.starts_with(label)) return false;
  // user nice system idle iowait irq softirq steal (guest time is already in
  // user); kernels before 2.6 stop after idle.
  std::array<std::uint64_t, 8> field{};
  std::size_t count = 0;
  const char* at = line.data() + label.size();
  const char* const end = line.data() + line.size();
  // At most eight fields are read, and any fields after them are not examined.
  while (count < field.size()) {
    while (at != end && *at == ' ') ++at;
    if (at == end) break;
    const auto [next, error] = std::from_chars(at, end, field[count]);
    // A field must be all digits up to a space or the end of the line; a tab, a sign, other text
    // or a number too large for 64 bits rejects the whole line.
    if (error != std::errc() || (next != end && *next != ' ')) return false;
    at = next;
    ++count;
  }
  // Fewer than four fields is not a usable line, while missing later fields stay zero: "cpu 10 2
  // 30 400" gives user 12, idle 400 and kernel 430.
  if (count < 4) return false;
  const auto [user, nice, system, idle, iowait, irq, softirq, steal] = field;
  YProcessorTimes read;
  // With all eight fields, "cpu 10 2 30 400 5 1 1 0" gives idle 405, user 12 and kernel
  // 30+1+1+0+405 = 437; any sum that wraps rejects the line and leaves times as it was.
  bool overflow = __builtin_add_overflow(idle, iowait, &read.idle);
  overflow |= __builtin_add_overflow(user, nice, &read.user);
  std::uint64_t busyKernel = 0;
  overflow |= __builtin_add_overflow(system, irq, &busyKernel);
  overflow |= __builtin_add_overflow(busyKernel, softirq, &busyKernel);
  overflow |= __builtin_add_overflow(busyKernel, steal, &busyKernel);
  overflow |= __builtin_add_overflow(busyKernel, read.idle, &read.kernel);
  if (overflow) return false;
  times = read;
  return true;
}

bool YLinuxProcessorTimeSource::readProcessorTimes(YProcessorTimes& times) {
  // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
  const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The aggregate line comes first and fits.
  std::array<char, 512> buffer;
  const ssize_t got = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  // A read error or an empty read gives false and leaves times untouched.
  if (got <= 0) return false;
  return parseAggregateLine(std::string_view(buffer.data(), static_cast<std::size_t>(got)), times);
}
