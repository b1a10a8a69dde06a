#pragma once
// The ASIO driver's tuning options: named numbers under the ASIO driver key,
// each with a built-in descriptor and default (AsioParamDescriptors) that
// the driver reads through read_asio_option and the control panel lists.
// Reads take no lock; the table is constant.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/records.h"

// One tuning option: the descriptor that the control panel shows and the
// value that stands in when the registry has none.
struct asio_param_descriptor {
  common::ru_param_descriptor descriptor;
  std::int32_t default_value;
};
static_assert(sizeof(asio_param_descriptor) == 376);
static_assert(offsetof(asio_param_descriptor, default_value) == 372);

inline constexpr std::size_t asio_param_count = 12;
extern const asio_param_descriptor AsioParamDescriptors[asio_param_count];

// The option of that exact name, or null.
const asio_param_descriptor* find_asio_option(std::string_view name);

// A stored value brought into the option's range (value kind 0) or allowed
// bits (value kind 1).
std::uint32_t clamp_asio_option(const asio_param_descriptor& option, std::uint32_t value);

// The option's value under the ASIO driver key, its default when missing,
// clamped; 0 for a name that is no option.
std::uint32_t read_asio_option(std::string_view name);
