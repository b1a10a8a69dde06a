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
  // A goal judged on figures from `counted` timed iterations: with none
  // counted (or no count) nothing was measured, so it is missed whatever the
  // figures say.
  void measured_over(const std::string& what, double counted, bool met) {
    if (counted > 0)
      measured(what, met);
    else
      miss(what + ": nothing counted");
  }
  // A goal that missed without a measurement (not run, not comparable).
  void miss(const std::string& what) { missed_ += (missed_.empty() ? "" : ", ") + what; }

  std::string last_line() const {
    if (measured_ == 0 && missed_.empty()) return "goals NOT met: no goal measured in this run";
    if (missed_.empty()) return "goals met";
    return "goals NOT met: " + missed_;
  }
  void print_last_line() const { std::printf("%s\n", last_line().c_str()); }

 private:
  int measured_ = 0;
  std::string missed_;
};

}  // namespace bench_support
