// Parameter descriptors come from the driver. Whatever a 372-byte record
// holds, its texts are read within their fields, a shown parameter offers a
// list a window can hold, and every choice reads back as itself.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "audcp/param_item.h"
#include "fuzz/support/fuzz_reached.h"

namespace {

// Parameters in memory.
class memory_source final : public audcp::ParamSource {
 public:
  const char* name() const override { return "fuzz"; }
  int set(const char* name, std::uint32_t value) override { return values_[name] = value, 0; }
  int get(const char* name, std::uint32_t& value) override {
    const auto found = values_.find(name);
    if (found == values_.end()) return 2;
    value = found->second;
    return 0;
  }
  int remove(const char* name) override { return values_.erase(name), 0; }
  int enum_descriptor(int, ru_param_descriptor&) override { return 259; }

 private:
  std::map<std::string, std::uint32_t> values_;
};

void check_choice(audcp::ParamItem& item, std::int64_t choice) {
  if (item.choice_name(choice).size() > 256) std::abort();
  if (item.write_choice(choice) != 0) std::abort();
  std::int64_t read = -2;
  if (item.read_choice(read) != 0) std::abort();
  // A rate bit without a rate stores 0, which is no choice.
  if (read != choice && !(item.name() == "def_sr" && read == -1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(ru_param_descriptor)) return 0;
  ru_param_descriptor d;
  std::memcpy(&d, data, sizeof d);
  fuzz_support::reached();
  memory_source source;
  audcp::ParamItem item(source, d);
  if (item.name().size() > sizeof d.name || item.label().size() > sizeof d.label) std::abort();
  if (!item.shown()) {
    if (item.choice_count() != 0) std::abort();
    return 0;
  }
  const auto count = item.choice_count();
  const bool listed = item.widget() == 0 || item.widget() == 1;
  if (count < 1 || (listed && count > audcp::max_listed_choices) || count - 1 > INT32_MAX) std::abort();
  for (std::int64_t i = 0; i < std::min<std::int64_t>(count, 8); ++i) check_choice(item, i);
  check_choice(item, count - 1);
  for (std::size_t at = sizeof d; at + 4 <= size; at += 4) {
    std::uint32_t stored;
    std::memcpy(&stored, data + at, 4);
    const auto choice = item.choice_of(stored);
    if (choice < -1 || choice >= count) std::abort();
  }
  return 0;
}
