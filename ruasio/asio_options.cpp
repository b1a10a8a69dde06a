/*
 * Holds the constant table of the driver's twelve tuning options and reads their values.
 * read_asio_option finds an option by exact name and takes its stored DWORD from the driver key
 * under HKEY_LOCAL_MACHINE, or its default when that is missing. Every found value passes through
 * clamp_asio_option, so even a default comes out inside the option's bounds.
 */
#include "ruasio/asio_options.h"

#include <algorithm>

#include "common/product_identity.h"
#include "platform/registry/registry.h"

namespace {

using common::param_value_range;
using common::param_widget_check_box;
using common::param_widget_hidden;

// Option names are NUL-separated and end with an empty name.
constexpr asio_param_descriptor option(const char* name, std::uint32_t widget, const char* label,
                                       std::string_view options, std::int32_t minimum, std::int32_t maximum,
                                       std::int32_t step, std::int32_t default_value) {
  // The zeroed row gives each copied string its terminating NUL, since copy_n copies no NUL.
  asio_param_descriptor row{};
  std::copy_n(name, std::char_traits<char>::length(name), row.descriptor.name);
  row.descriptor.value_kind = param_value_range;
  row.descriptor.widget = widget;
  std::copy_n(label, std::char_traits<char>::length(label), row.descriptor.label);
  // The view keeps its embedded NULs; "Event\0Sleep\0" copies 12 bytes, and the zero byte after
  // them forms the closing empty name.
  std::copy(options.begin(), options.end(), row.descriptor.options);
  row.descriptor.minimum = minimum;
  row.descriptor.maximum = maximum;
  row.descriptor.step = step;
  row.default_value = default_value;
  return row;
}

using namespace std::string_view_literals;

}  // namespace

// The default of wrong_toggle_retry_max lies below its minimum on purpose:
// a missing value reads as the minimum.
constinit const asio_param_descriptor AsioParamDescriptors[asio_param_count] = {
    option("sync_mode", param_widget_hidden, "Sync Mode", "Event\0Sleep\0"sv, 1, 2, 1, 1),
    option("trace_level", param_widget_hidden, "Trace Level", "None\0Errors Only\0Medium\0Full\0"sv, 1, 4, 1, 3),
    option("wait_timeout_retry_max", param_widget_hidden, "Wait Timeout Tolerance", ""sv, 2, 16, 1, 4),
    option("wrong_toggle_retry_max", param_widget_hidden, "Wrong Toggle Tolerance", ""sv, 2, 16, 1, 1),
    option("wrong_ts_retry_max", param_widget_hidden, "Wrong Timestamp Tolerance", ""sv, 2, 16, 1, 4),
    option("wrong_wd_retry_max", param_widget_hidden, "Wrong WaitDiff Tolerance", ""sv, 2, 16, 1, 4),
    option("resync_retry_max", param_widget_hidden, "Force resync instead of reset", ""sv, 2, 16, 2, 4),
    option("max_buggy_cases", param_widget_hidden, "Overall Bug Tolerance", ""sv, 1, 32, 1, 4),
    option("msg_on_stop", param_widget_check_box, "Notify me on ASIO drop-outs", ""sv, 0, 1, 1, 0),
    option("lock_sr", param_widget_hidden, "Lock Sample Rate to CPL", ""sv, 0, 1, 1, 0),
    option("buffer_size_in_samples", param_widget_hidden, "internal option - never show", ""sv, 0, 1, 1, 0),
    option("vista_optimization", param_widget_hidden, "Optimize Vista performance", ""sv, 0, 1, 1, 1),
};

const asio_param_descriptor* find_asio_option(std::string_view name) {
  for (const auto& row : AsioParamDescriptors)
    if (name == row.descriptor.name) return &row;
  return nullptr;
}

std::uint32_t clamp_asio_option(const asio_param_descriptor& option, std::uint32_t value) {
  const common::ru_param_descriptor& d = option.descriptor;
  // For a bit mask, minimum holds the allowed bits. A value sharing none of them falls back to the
  // default; with minimum 0x3, 0x4 gives the default while 0x5 stays 0x5, extra bit included.
  if (d.value_kind == common::param_value_bit_mask) {
    if ((value & static_cast<std::uint32_t>(d.minimum)) == 0) return static_cast<std::uint32_t>(option.default_value);
    return value;
  }
  // Compared as signed numbers, like the descriptor's bounds.
  auto number = static_cast<std::int32_t>(value);
  number = std::min(number, d.maximum);
  // Order matters: with resync_retry_max (2 to 16, step 2), 7 becomes 6, 20 becomes 16, and 1
  // rounds to 0 and is then raised to 2.
  if (d.step > 0) number -= number % d.step;
  number = std::max(number, d.minimum);
  return static_cast<std::uint32_t>(number);
}

std::uint32_t read_asio_option(std::string_view name) {
  const asio_param_descriptor* option = find_asio_option(name);
  // A name that is no option reads as 0 without touching the registry.
  if (option == nullptr) return 0;
  std::uint32_t value = static_cast<std::uint32_t>(option->default_value);
  platform::scoped_reg_key key;
  // If opening the key or reading the value fails, the default stays and is still clamped.
  if (platform::reg_open_key(platform::hkey_local_machine, common::asio_driver_key, platform::registry::key_read,
                             key.out()) == platform::registry::error_success) {
    std::uint32_t stored = 0;
    if (platform::reg_query_dword(key.get(), option->descriptor.name, stored) == platform::registry::error_success)
      value = stored;
  }
  return clamp_asio_option(*option, value);
}
