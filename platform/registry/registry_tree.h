#pragma once
// The registry's contents in memory: one tree rooted at "\Registry", with
// the machine and user hives as its two top keys.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::registry {

struct registry_value {
  std::u16string name;  // spelling of the first creation; empty for the default value
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// A key's values stay in creation order (enumeration reports them so) and are
// found through an index by folded name, so a lookup costs the same with ten
// values as with ten thousand.
struct registry_key {
  std::u16string name;  // spelling of the first creation
  std::uint64_t serial = 0;  // unique per created key, so a handle notices deletion
  std::map<std::u16string, std::unique_ptr<registry_key>> subkeys;  // by folded name

  const std::vector<registry_value>& values() const { return values_; }
  registry_value* find_value(std::u16string_view value_name);
  registry_key* find_subkey(std::u16string_view key_name);
  // The value of that name, made empty (type 0, no data) when it is new;
  // null when a value of that name already exists and must_be_new is set.
  registry_value* add_value(std::u16string_view value_name, bool must_be_new = false);
  bool remove_value(std::u16string_view value_name);
  void clear_values();
  void reserve_values(std::size_t count);

 private:
  std::vector<registry_value> values_;
  std::unordered_map<std::u16string, std::size_t> value_index_;  // folded name -> place in values_
};

struct registry_tree {
  std::uint64_t next_serial = 1;
  registry_key root;

  // Adds a subkey with a fresh serial; the name must be new.
  registry_key& add_subkey(registry_key& parent, std::u16string_view key_name);
};

// Names of the hives under the root, as kernel paths spell them.
inline constexpr std::u16string_view machine_hive_name = u"MACHINE";
inline constexpr std::u16string_view user_hive_name = u"USER";

// The registry's stored form. parse_tree answers false for anything that is
// not exactly a stored tree (the file may come from a crash or another
// writer): bad counts or lengths, invalid, duplicate or unordered names, too
// deep a tree.
std::vector<std::uint8_t> serialize_tree(const registry_tree& tree);
bool parse_tree(const std::uint8_t* data, std::size_t size, registry_tree& tree);

}  // namespace platform::registry
