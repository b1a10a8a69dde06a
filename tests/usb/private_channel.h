#pragma once
// What a user-mode client of the driver does through the device I/O path:
// the private control channel over a filter handle (requests framed with
// the session's header, answered as Win32 codes), and the FriendlyName
// values of a category's interfaces read through SetupAPI's face.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/guid.h"
#include "platform/user/ks_client.h"

namespace usb_test {

class private_channel {
 public:
  explicit private_channel(const std::string& path);

  // Answers the Win32 code; record holds what came back.
  std::uint32_t request(std::uint32_t code, std::vector<std::uint8_t>& record, std::uint32_t* returned = nullptr);
  template <typename Record>
  std::uint32_t request(std::uint32_t code, Record& record, std::uint32_t* returned = nullptr) {
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(&bytes[0], &record, sizeof record);
    const std::uint32_t result = request(code, bytes, returned);
    std::memcpy(&record, bytes.data(), sizeof record);
    return result;
  }
  // Opens a session with the package's client identity.
  std::uint32_t open_session();

  user::ks_client client;
  std::uint32_t opened = 0;
  std::uint32_t session = 0;
  std::string driver_identity;
};

// The FriendlyName values of the present interfaces of a category, sorted.
std::vector<std::u16string> friendly_names(const common::guid& category);

}  // namespace usb_test
