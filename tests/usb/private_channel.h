#pragma once
// What a user-mode client of the driver does through the device I/O path:
// the private control channel over a filter handle (requests framed with
// the session's header, answered as Win32 codes), and the FriendlyName
// values of a category's interfaces read through SetupAPI's face.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/guid.h"
#include "platform/core/process.h"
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

// A program of its own (a simulated process) with a session on a filter and
// an auto-reset event, which it may register for the device's messages and
// read them with the vendor receive. Every call runs as that program.
class notified_program {
 public:
  notified_program(const char* name, const std::string& path);
  ~notified_program();
  notified_program(const notified_program&) = delete;
  notified_program& operator=(const notified_program&) = delete;

  // 0 when the filter, the session and the event opened; else the first failure.
  std::uint32_t started() const { return started_; }
  // Request 53 with an operation and an event handle of the program's.
  std::uint32_t notification(std::uint32_t op, std::uint32_t event_handle);
  std::uint32_t register_queue();
  // A vendor receive with room for `capacity` message bytes; message gets
  // what came back.
  std::uint32_t receive(std::uint32_t capacity, std::vector<std::uint8_t>& message);
  // Whether the event was set since the last look (without waiting).
  bool woken();
  // The program ends: its handles close.
  void end();

  platform::handle event = 0;

 private:
  platform::simulated_process process_;
  std::unique_ptr<private_channel> channel_;
  std::uint32_t started_ = 0;
};

// The FriendlyName values of the present interfaces of a category, sorted.
std::vector<std::u16string> friendly_names(const common::guid& category);

}  // namespace usb_test
