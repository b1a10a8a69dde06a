#pragma once
// One drop-out counted once. A half the buffer thread missed trips several
// of the host's checks: the half is missing, the host reads on past the
// input it skipped, and the stale half the device played in its place
// comes back a round trip later. All of them fall in one period of the
// stream's grid of half periods, and fault_periods counts that period once,
// as the floor counts a period it missed once.
//
// period_grid places each buffer switch on that grid: the half's index
// says whether an odd or an even number of periods passed since the switch
// before, and the clock how many at most (a switch is late for its half,
// never early), so a switch serves the latest period of the right parity
// the clock allows, and the periods it passed went missing; a switch with
// the index of the one before, inside the period that one served, is the
// same half handed again. The grid's phase is the earliest the switches
// allow: a switch that comes early for its period moves it, unless it
// follows the switch before within half a period (a burst catching up is
// not early).
//
// Plain objects of the buffer thread; nothing allocates after reserve.

#include <cstdint>
#include <vector>

namespace asiohost {

class period_grid {
 public:
  struct placed {
    std::uint64_t period = 0;   // the period the switch serves
    std::uint64_t missing = 0;  // periods just before it that no switch served
    bool again = false;         // the half before handed again: it serves nothing new
  };

  // A new stream whose halves last `period` clock ticks.
  void start(double period);
  placed place(std::int64_t now, std::int32_t index);

 private:
  double period_ = 0.0;
  double phase_ = 0.0;
  bool started_ = false;
  std::uint64_t served_ = 0;
  std::int32_t index_ = -1;
  std::int64_t last_ = 0;
};

class fault_periods {
 public:
  // A new stream with room for `periods` periods (later ones count each
  // time they are marked); its periods count apart from the last one's.
  void reserve(std::size_t periods);
  void mark(std::uint64_t period);
  // The periods marked, across streams.
  std::uint64_t count() const { return count_; }

 private:
  std::vector<bool> marked_;
  std::uint64_t count_ = 0;
};

}  // namespace asiohost
