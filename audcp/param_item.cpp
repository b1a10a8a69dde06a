/*
 * Works out a parameter's choices from its descriptor. The constructor counts them and decides
 * whether a widget may show them; choice_value and choice_of map between choice indices and stored
 * values in both directions; read_choice and write_choice move values through the ParamSource and
 * keep value_text as the last value read or written.
 */
#include "audcp/param_item.h"

#include <bit>
#include <climits>
#include <cstring>

#include "common/bounded_text.h"
#include "common/sample_rates.h"

namespace audcp {
namespace {

// Names follow one another, each ended by a NUL, up to an empty name or the field's end:
// "Off\0On\0\0" gives {"Off", "On"}, and a name running to the end pushes at past 256.
std::vector<std::string> option_names(const char (&field)[256]) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < sizeof field && field[at] != '\0') {
    const auto length = strnlen(field + at, sizeof field - at);
    names.emplace_back(field + at, length);
    at += length + 1;
  }
  return names;
}

// The index-th set bit of mask from the lowest; 0 when there is none.
std::uint32_t nth_bit(std::uint32_t mask, std::int64_t index) {
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
    // Lowest bit first; a negative index never reaches 0 and gives 0: mask 0b10110 with index 1
    // gives 4.
    if ((mask & bit) != 0 && index-- == 0) return bit;
  }
  return 0;
}

}  // namespace

ParamItem::ParamItem(ParamSource& source, const ru_param_descriptor& d)
    : source_(source),
      name_(common::copy_text_out(d.name)),
      label_(common::copy_text_out(d.label)),
      options_(option_names(d.options)),
      value_kind_(d.value_kind),
      widget_(d.widget),
      minimum_(d.minimum),
      maximum_(d.maximum),
      step_(d.step) {
  if (value_kind_ == common::param_value_range) {
    // Minimum 0, maximum 10, step 4 gives 10 / 4 + 1 = 3 choices (0, 4, 8); other kinds keep count
    // 0 and are not shown.
    if (step_ >= 1 && maximum_ >= minimum_) count_ = (maximum_ - minimum_) / step_ + 1;
  } else if (value_kind_ == common::param_value_bit_mask) {
    count_ = std::popcount(static_cast<std::uint32_t>(d.minimum));
  }
  const bool listed = widget_ == common::param_widget_drop_down || widget_ == common::param_widget_radio;
  shown_ = widget_ <= common::param_widget_spin && count_ >= 1 && (!listed || count_ <= max_listed_choices) &&
           count_ - 1 <= INT_MAX;
}

std::int64_t ParamItem::choice_value(std::int64_t choice) const {
  if (value_kind_ == common::param_value_range) return minimum_ + choice * step_;
  const auto bit = nth_bit(static_cast<std::uint32_t>(minimum_), choice);
  return is_rate() ? common::bit_to_rate(bit) : bit;
}

std::string ParamItem::choice_name(std::int64_t choice) const {
  if (choice >= 0 && choice < static_cast<std::int64_t>(options_.size()))
    return options_[static_cast<std::size_t>(choice)];
  if (is_rate() && value_kind_ == common::param_value_bit_mask) {
    if (const auto* row = common::find_rate_record(nth_bit(static_cast<std::uint32_t>(minimum_), choice)))
      return row->label;
  }
  return std::to_string(static_cast<std::int32_t>(choice_value(choice)));
}

int ParamItem::write_choice(std::int64_t choice) {
  const auto value = static_cast<std::int32_t>(choice_value(choice));
  value_text_ = std::to_string(value);
  return source_.set(name_.c_str(), static_cast<std::uint32_t>(value));
}

int ParamItem::read_choice(std::int64_t& choice) {
  std::uint32_t stored = 0;
  if (const int code = source_.get(name_.c_str(), stored); code != 0) return code;
  value_text_ = std::to_string(static_cast<std::int32_t>(stored));
  choice = choice_of(stored);
  return 0;
}

std::int64_t ParamItem::choice_of(std::uint32_t stored) const {
  if (!shown_) return -1;
  if (value_kind_ == common::param_value_range) {
    const std::int64_t value = static_cast<std::int32_t>(stored);
    if (value < minimum_ || value > maximum_) return -1;
    // Division rounds down, so with minimum 0 and step 4 a stored 6 is choice 1.
    return (value - minimum_) / step_;
  }
  const auto allowed = static_cast<std::uint32_t>(minimum_);
  const auto bit = is_rate() ? common::rate_to_bit(stored) : stored;
  if (bit == 0 || !std::has_single_bit(bit) || (allowed & bit) == 0) return -1;
  // The choice is the number of allowed bits below the value's bit: allowed 0b10110 and bit 16
  // give 2, matching nth_bit.
  return std::popcount(allowed & (bit - 1));
}

}  // namespace audcp
