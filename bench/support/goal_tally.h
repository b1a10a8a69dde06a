#pragma once
// The last line of every benchmark program: "goals met" when every goal was
// measured in this run and met, else "goals NOT met: " with what missed. The
// programs print their ratios themselves; this tallies them.

#include <cstdio>
#include <string>

namespace bench_support {

class goal_tally {
 public:
  // A goal measured in this run, met or not.
  void measured(const std::string& what, bool met) {
    ++measured_;
    if (!met) miss(what);
  }
  // A goal that missed without a measurement (not run, not comparable).
  void miss(const std::string& what) { missed_ += (missed_.empty() ? "" : ", ") + what; }

  void print_last_line() const {
    if (measured_ == 0 && missed_.empty())
      std::printf("goals NOT met: no goal measured in this run\n");
    else if (missed_.empty())
      std::printf("goals met\n");
    else
      std::printf("goals NOT met: %s\n", missed_.c_str());
  }

 private:
  int measured_ = 0;
  std::string missed_;
};

}  // namespace bench_support
