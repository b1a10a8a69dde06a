// The staged reset: the driver's three reset stages under the device reset
// mutex, announced to every watching process first.

#include "common/records.h"
#include "common/status.h"
#include "platform/core/clock.h"
#include "ruaudapi/device_reset_monitor.h"
#include "ruaudapi/send_record.h"

namespace {

constexpr std::uint32_t after_stage_ms = 500;
constexpr std::uint32_t busy_wait_ms = 1000;

}  // namespace

int iAudioDevice::initiate_reset() {
  if (monitor_ == nullptr) return ruapi_error_not_open;
  if (monitor_->acquire() != 0) return ruapi_error_reset_mutex_timeout;

  int result = monitor_->announce_reset();
  for (std::uint32_t stage = 1; result == 0 && stage <= 3; ++stage) {
    common::reset_request record{common::reset_op_run_stage, stage};
    result = ruaudapi::send_record(*this, common::ctrl_reset, record);
    if (result == 0) {
      platform::the_clock().sleep_ms(after_stage_ms);
    } else if (stage == 1 && result == static_cast<int>(common::error_busy)) {
      // Another reset is under way and will finish the job.
      platform::the_clock().sleep_ms(busy_wait_ms);
      result = 0;
      break;
    }
  }
  monitor_->release();
  return result;
}
