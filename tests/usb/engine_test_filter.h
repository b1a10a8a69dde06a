#pragma once
// The smallest kernel streaming face for engines under test: a driver of
// its own, loaded on the test's machine, whose device publishes one filter
// per engine with one streaming pin. The pin's dispatch hands every call to
// the engine as the real pins do: create adds the pin stream (session 1),
// run starts it, leaving run stops it, process is the engine's, close
// removes it; add, start and remove under the given device mutex. The pin
// offers the engine's own format (PCM or MIDI); nothing else (no ranges to
// intersect, no nodes).
//
// One set of filters per process at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ks/pnp_manager.h"
#include "usb/kernel_locks.h"
#include "usb/stream_engine.h"

namespace usb_test {

inline constexpr std::uint32_t engine_test_pin = 0;

class engine_test_filters {
 public:
  // Plugs a device whose filters stand for the engines, in order.
  engine_test_filters(ks::ks_worker::mode mode, usb::device_mutex_type& mutex,
                      std::vector<std::shared_ptr<usb::stream_engine>> engines);
  ~engine_test_filters();
  engine_test_filters(const engine_test_filters&) = delete;
  engine_test_filters& operator=(const engine_test_filters&) = delete;

  // The device path of the index-th engine's filter.
  std::string path(std::size_t index) const;
  ks::pnp_manager& machine() { return *machine_; }

 private:
  std::unique_ptr<ks::pnp_manager> machine_;
};

// The format bytes a client opens an engine's pin with.
std::vector<std::uint8_t> pin_format_bytes(const usb::format_record& format);

}  // namespace usb_test
