#pragma once
// One parameter of a panel: a copy of its descriptor, read within its
// fields (descriptors come from the driver), and the choices 0..n it
// offers. Range kind: choice i is minimum + i * step. Bit-mask kind (the
// allowed bits in the minimum field): choice i is the i-th allowed bit from
// the lowest, a rate in Hz for "def_sr". Counts and values are worked in 64
// bits; a descriptor that cannot be shown safely (a step below 1, a maximum
// below its minimum, no allowed bits, an unknown kind, a list of more than
// 256 choices, a spin of more than an int's worth) is not shown. Main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "audcp/param_source.h"

namespace audcp {

inline constexpr std::int64_t max_listed_choices = 256;

class ParamItem {
 public:
  ParamItem(ParamSource& source, const ru_param_descriptor& descriptor);

  // Whether a widget may show the parameter at all.
  bool shown() const { return shown_; }
  const std::string& name() const { return name_; }
  const std::string& label() const { return label_; }
  std::uint32_t widget() const { return widget_; }
  const std::string& value_text() const { return value_text_; }

  // n + 1; 0 when not shown.
  std::int64_t choice_count() const { return shown_ ? count_ : 0; }
  std::int64_t choice_value(std::int64_t choice) const;
  // The option name of the choice, else the text of the choice's own value
  // ("def_sr": the rate's label).
  std::string choice_name(std::int64_t choice) const;

  // Writes the choice's value; the source's code.
  int write_choice(std::int64_t choice);
  // The source's code on failure; else 0 and choice, -1 when the stored
  // value is no choice.
  int read_choice(std::int64_t& choice);
  // The choice that a stored value is, or -1.
  std::int64_t choice_of(std::uint32_t stored) const;

 private:
  bool is_rate() const { return name_ == "def_sr"; }

  ParamSource& source_;
  std::string name_, label_;
  std::vector<std::string> options_;
  std::uint32_t value_kind_, widget_;
  std::int64_t minimum_, maximum_, step_;
  std::int64_t count_ = 0;
  bool shown_ = false;
  std::string value_text_;
};

}  // namespace audcp
