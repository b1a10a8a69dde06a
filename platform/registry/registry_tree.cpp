/*
 * Keeps a key's values in a vector in creation order, with a hash index from folded name to
 * position, and its subkeys in a map keyed by folded name, so lookups of either ignore case.
 * serialize_tree writes the tree depth first through writer, and parse_tree rebuilds it through
 * reader. The reader checks every count, length, name and order against the bytes left, so
 * malformed input fails instead of over-reading or reserving unbounded memory.
 */
#include "platform/registry/registry_tree.h"

#include <cstring>

#include "platform/registry/registry_text.h"

namespace platform::registry {

registry_value* registry_key::find_value(std::u16string_view value_name) {
  const auto found = value_index_.find(fold_name(value_name));
  // The pointer points into values_, so it is valid only until the next add, remove or clear on
  // this key moves the vector's elements.
  return found == value_index_.end() ? nullptr : &values_[found->second];
}

registry_value* registry_key::add_value(std::u16string_view value_name, bool must_be_new) {
  // The index stored is the new value's place at the back of values_; an existing name keeps its
  // first spelling and data, and that value is returned unless must_be_new is set.
  const auto [place, inserted] = value_index_.try_emplace(fold_name(value_name), values_.size());
  if (!inserted) return must_be_new ? nullptr : &values_[place->second];
  registry_value& value = values_.emplace_back();
  value.name = value_name;
  return &value;
}

bool registry_key::remove_value(std::u16string_view value_name) {
  const auto found = value_index_.find(fold_name(value_name));
  if (found == value_index_.end()) return false;
  const std::size_t removed = found->second;
  value_index_.erase(found);
  // Erasing shifts every later value down by one, so each index entry above the removed place is
  // decremented to match, which takes a pass over all entries.
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(removed));
  for (auto& [folded, place] : value_index_)
    if (place > removed) --place;
  return true;
}

void registry_key::reserve_values(std::size_t count) {
  values_.reserve(count);
  value_index_.reserve(count);
}

void registry_key::clear_values() {
  values_.clear();
  value_index_.clear();
}

registry_key* registry_key::find_subkey(std::u16string_view key_name) {
  const auto found = subkeys.find(fold_name(key_name));
  return found == subkeys.end() ? nullptr : found->second.get();
}

registry_key& registry_tree::add_subkey(registry_key& parent, std::u16string_view key_name) {
  auto key = std::make_unique<registry_key>();
  key->name = key_name;
  key->serial = next_serial++;
  // The slot is assigned, not inserted, so a subkey with the same folded name would be replaced
  // and destroyed; this is why the name must be new.
  auto& slot = parent.subkeys[fold_name(key_name)];
  slot = std::move(key);
  return *slot;
}

namespace {

// Layout: "YREG", u32 version, u64 next serial, then the root key.
// Key: name, u64 serial, u32 value count, values, u32 subkey count, subkeys.
// Value: name, u32 type, u32 data length, data. Name: u32 length in UTF-16
// units, then the units. All numbers little-endian.
constexpr char magic[4] = {'Y', 'R', 'E', 'G'};
constexpr std::uint32_t format_version = 1;
// These are the fewest bytes one stored value or key can take (empty name, no data, no children).
// The reader divides the bytes left by them to refuse impossible counts before reserving, so 100
// bytes left allow at most 8 values.
constexpr std::size_t smallest_value = 4 + 4 + 4;
constexpr std::size_t smallest_key = 4 + 8 + 4 + 4;

class writer {
 public:
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void name(std::u16string_view text) {
    u32(static_cast<std::uint32_t>(text.size()));
    for (char16_t c : text) {
      out.push_back(static_cast<std::uint8_t>(c & 0xFF));
      out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
  }
  void key(const registry_key& k) {
    name(k.name);
    u64(k.serial);
    u32(static_cast<std::uint32_t>(k.values().size()));
    for (const auto& v : k.values()) {
      name(v.name);
      u32(v.type);
      u32(static_cast<std::uint32_t>(v.data.size()));
      out.insert(out.end(), v.data.begin(), v.data.end());
    }
    u32(static_cast<std::uint32_t>(k.subkeys.size()));
    // Subkeys come out of the map in folded-name order, which is the order the reader demands;
    // values keep creation order.
    for (const auto& [folded, sub] : k.subkeys) key(*sub);
  }
  std::vector<std::uint8_t> out;
};

class reader {
 public:
  reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t left() const { return size_ - pos_; }
  bool bytes(void* to, std::size_t n) {
    if (n > left()) return false;
    if (n != 0) std::memcpy(to, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::uint8_t b[4];
    if (!bytes(b, 4)) return false;
    // The top byte is widened first so the shift by 24 happens on an unsigned value rather than an
    // int.
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
  }
  bool u64(std::uint64_t& v) {
    std::uint32_t low = 0, high = 0;
    if (!u32(low) || !u32(high)) return false;
    v = low | (static_cast<std::uint64_t>(high) << 32);
    return true;
  }
  bool name(std::u16string& text, std::size_t max_length) {
    std::uint32_t length = 0;
    // Limiting length to half the bytes left means every unit read in the loop below succeeds, so
    // the bytes call there cannot run short.
    if (!u32(length) || length > max_length || length > left() / 2) return false;
    text.resize(length);
    for (auto& c : text) {
      std::uint8_t b[2];
      bytes(b, 2);
      c = static_cast<char16_t>(b[0] | (b[1] << 8));
    }
    return true;
  }
  bool key(registry_key& k, std::size_t depth, std::uint64_t next_serial) {
    if (depth > max_key_depth) return false;
    // Every stored serial must be below the stored next_serial, so keys created after loading get
    // serials that no loaded key holds.
    if (!name(k.name, max_key_name_length) || !u64(k.serial) || k.serial >= next_serial) return false;
    std::uint32_t count = 0;
    if (!u32(count) || count > left() / smallest_value) return false;
    k.reserve_values(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::u16string value_name;
      std::uint32_t type = 0;
      std::uint32_t length = 0;
      if (!name(value_name, max_value_name_length) || !is_valid_value_name(value_name)) return false;
      if (!u32(type) || !u32(length) || length > left()) return false;
      registry_value* v = k.add_value(value_name, true);
      if (v == nullptr) return false;  // each name once
      v->type = type;
      v->data.resize(length);
      // length was already checked against left(), so this copy cannot run short.
      bytes(v->data.data(), length);
    }
    if (!u32(count) || count > left() / smallest_key) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      auto sub = std::make_unique<registry_key>();
      if (!key(*sub, depth + 1, next_serial) || !is_valid_key_name(sub->name)) return false;
      // Subkeys are stored in name order, each name once.
      auto folded = fold_name(sub->name);
      // Strict less-than refuses an equal folded name as well as a smaller one; inserting with the
      // end hint then takes constant time.
      if (!k.subkeys.empty() && !(k.subkeys.rbegin()->first < folded)) return false;
      k.subkeys.emplace_hint(k.subkeys.end(), std::move(folded), std::move(sub));
    }
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::uint8_t> serialize_tree(const registry_tree& tree) {
  writer w;
  for (char c : magic) w.out.push_back(static_cast<std::uint8_t>(c));
  w.u32(format_version);
  w.u64(tree.next_serial);
  w.key(tree.root);
  return std::move(w.out);
}

bool parse_tree(const std::uint8_t* data, std::size_t size, registry_tree& tree) {
  // The tree is reset first; when false is returned, it holds whatever was read before the
  // failure.
  tree = registry_tree{};
  reader r(data, size);
  char head[4];
  std::uint32_t version = 0;
  if (!r.bytes(head, 4) || std::memcmp(head, magic, 4) != 0) return false;
  if (!r.u32(version) || version != format_version || !r.u64(tree.next_serial)) return false;
  // The root must have an empty name, and any bytes left after it make the whole input invalid.
  if (!r.key(tree.root, 0, tree.next_serial) || !tree.root.name.empty()) return false;
  return r.left() == 0;
}

}  // namespace platform::registry
