#pragma once
// The time source the bus counts frames from (100-nanosecond units).

#include <atomic>
#include <cstdint>

namespace platform::usb {

class usb_clock {
 public:
  virtual ~usb_clock() = default;
  virtual uint64_t now_100ns() const = 0;
};

// A clock that only moves when told to; for tests in virtual time.
class usb_manual_clock final : public usb_clock {
 public:
  uint64_t now_100ns() const override { return now_.load(); }
  void advance_ms(uint64_t ms) { now_ += ms * 10000; }
  void advance_100ns(uint64_t ticks) { now_ += ticks; }

 private:
  std::atomic<uint64_t> now_{0};
};

// Monotonic real time.
class usb_steady_clock final : public usb_clock {
 public:
  uint64_t now_100ns() const override;
};

}  // namespace platform::usb
