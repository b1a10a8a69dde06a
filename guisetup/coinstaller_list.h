#pragma once
// Editing the media class's co-installer list (a multi-string value) for
// the package's entry "<co-installer file>,CoInstProc". Pure: the engine
// reads the whole value and writes what these answer.

#include <optional>
#include <string>
#include <vector>

namespace guisetup {

std::string coinstaller_entry();

// The list to write when registering, or nothing when a listed text already
// names the co-installer. current: the list, or nothing when the value is
// missing or of another type (then the entry becomes the single one).
std::optional<std::vector<std::string>> list_with_coinstaller(const std::optional<std::vector<std::string>>& current);

struct list_change {
  enum class kind { keep, write, remove_value } action = kind::keep;
  std::vector<std::string> list;
};
// Unregistering: the list less the first text naming the co-installer;
// the value goes when fewer than 3 bytes would remain; kept when not listed.
list_change list_without_coinstaller(const std::vector<std::string>& current);

// The bytes a list takes as a multi-string value.
std::size_t multi_string_bytes(const std::vector<std::string>& list);

}  // namespace guisetup
