#pragma once
// The session: one per open handle on any of the device's filters.

#include <cstdint>
#include <memory>

#include "usb/request_workers.h"
#include "usb/stamps.h"
#include "usb/stream_engine.h"

namespace usb {

class AudioDevice;

struct FilterContext {
  FilterContext(AudioDevice& owner, std::shared_ptr<stream_engine> filter_engine, std::uint32_t filter_id)
      : device(&owner), engine(std::move(filter_engine)), filter(filter_id) {}
  ~FilterContext() { stamp = 0; }
  FilterContext(const FilterContext&) = delete;
  FilterContext& operator=(const FilterContext&) = delete;

  std::uint32_t stamp = filter_context_stamp;
  std::uint32_t session_id = 0;  // from the device's session table, never an address
  AudioDevice* device;
  std::shared_ptr<stream_engine> engine;
  std::uint32_t filter;           // the kernel streaming filter's id
  std::uint32_t process_id = 0;   // the simulated process that opened it
  std::uint32_t group_token = 0;  // 0: in no group
  bool marked = false;
  std::unique_ptr<notification_queue> queue;
  std::unique_ptr<direct_stream_client> direct_client;
};

}  // namespace usb
