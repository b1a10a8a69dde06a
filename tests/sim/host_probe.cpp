// A client program of the machine host for tests across real processes: it
// reads one command per line and answers one line, using the socket port of
// the machine root it inherited.
//   open                 opens the first render interface ("handle H" or "error E")
//   echo H               an echo request on handle H ("code C")
//   map FILL             maps a kernel page through the open filter ("mapped A low=0|1 byte=B")
//   view A               whether a shared view covers address A ("view rw" or "view none")
//   unmap A              "code C"
//   event | mutex        makes an unnamed auto-reset event or a mutex ("handle H")
//   take H               hands handle H to the kernel as an event ("code C")
//   wait H MS            "wait R"
//   pid                  "pid P"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/ks/ks_guid.h"
#include "platform/objects/objects.h"
#include "platform/user/file_api.h"
#include "platform/user/ks_client.h"
#include "tests/platform/ks/test_driver.h"

#include <unistd.h>

namespace {

std::uint32_t word_request(user::handle filter, std::uint32_t item, std::uint32_t value, std::uint32_t* answer) {
  const ks_test::word_property request{{ks_test::test_property_set, item, ks::property_type_get}, value};
  std::uint32_t out = 0;
  std::uint32_t returned = 0;
  const bool ok = user::device_io_control(filter, ks::ioctl_ks_property, &request, sizeof request, &out,
                                          answer != nullptr ? 4 : 0, &returned);
  if (answer != nullptr) *answer = out;
  return ok ? 0 : user::get_last_error();
}

// True when a shared, writable mapping of this process covers address.
bool shared_view_at(std::uint64_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::uint64_t from = 0, to = 0;
    char dash = 0;
    std::string permissions;
    std::istringstream fields(line);
    fields >> std::hex >> from >> dash >> to >> permissions;
    if (address >= from && address < to) return permissions.size() >= 4 && permissions[1] == 'w' && permissions[3] == 's';
  }
  return false;
}

}  // namespace

int main() {
  user::handle filter = user::invalid_handle_value;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::ostringstream out;
    if (command == "open") {
      const auto paths = user::ks_interface_paths(ks::category_render);
      filter = paths.empty() ? user::invalid_handle_value
                             : user::create_file(paths.front().c_str(), 0, 0, user::open_existing, 0);
      if (filter == user::invalid_handle_value) out << "error " << user::get_last_error();
      else out << "handle " << filter;
    } else if (command == "echo") {
      user::handle h = 0;
      in >> h;
      const ks_test::echo_property request{{ks_test::test_property_set, ks_test::echo_status_item, ks::property_type_get},
                                           0, 4};
      std::uint8_t data[4] = {};
      std::uint32_t returned = 0;
      const bool ok = user::device_io_control(h, ks::ioctl_ks_property, &request, sizeof request, data, 4, &returned);
      out << "code " << (ok ? 0 : user::get_last_error());
    } else if (command == "map") {
      std::uint32_t fill = 0;
      in >> fill;
      std::uint32_t address = 0;
      const std::uint32_t code = word_request(filter, ks_test::map_page_item, fill, &address);
      if (code != 0) out << "error " << code;
      else
        out << "mapped " << address << " low=" << (address != 0) << " byte="
            << int(*reinterpret_cast<volatile std::uint8_t*>(std::uintptr_t{address}));
    } else if (command == "view") {
      std::uint64_t address = 0;
      in >> address;
      out << "view " << (shared_view_at(address) ? "rw" : "none");
    } else if (command == "unmap") {
      std::uint32_t address = 0;
      in >> address;
      out << "code " << word_request(filter, ks_test::unmap_item, address, nullptr);
    } else if (command == "event" || command == "mutex") {
      platform::handle h = 0;
      const std::uint32_t status = command == "event"
                                       ? platform::objects::create_event("", platform::objects::event_reset::automatic,
                                                                         false, h)
                                       : platform::objects::create_mutex("", false, h);
      out << (status == 0 ? "handle " : "error ") << (status == 0 ? h : status);
    } else if (command == "take") {
      std::uint32_t h = 0;
      in >> h;
      out << "code " << word_request(filter, ks_test::take_event_item, h, nullptr);
    } else if (command == "wait") {
      platform::handle h = 0;
      std::uint32_t ms = 0;
      in >> h >> ms;
      out << "wait " << platform::objects::wait_one(h, ms);
    } else if (command == "pid") {
      out << "pid " << ::getpid();
    } else {
      out << "unknown";
    }
    std::cout << out.str() << std::endl;
  }
  return 0;
}
