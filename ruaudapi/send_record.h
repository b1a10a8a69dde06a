#pragma once
// Sends one fixed-size record through a device's transport, in place.

#include "ruaudapi/request_code.h"
#include "ruaudapi/ruaudapi.h"

namespace ruaudapi {

template <typename Record>
int send_record(iAudioDevice& device, std::uint32_t number, Record& record, int* returned = nullptr) {
  int count = 0;
  const int result = device.ctrl(get_request(number), &record, static_cast<int>(sizeof record), count);
  if (returned != nullptr) *returned = count;
  return result;
}

}  // namespace ruaudapi
