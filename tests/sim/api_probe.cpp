// A client program of the machine host that uses the real driver through
// the device API library and the private control channel, for the tests
// across real processes. One command per line, one line answered:
//   sysex-open            ZOVOZUZ_create on the first interface ("channel ok" or "channel none")
//   sysex-wait MS         the next message the callback read ("sysex F0 .. F7", or "sysex none")
//   sysex-send HEX...     ZOVOZUZ_send_sysex ("code C")
//   sysex-recv            ZOVOZUZ_recv_sysex ("code C")
//   sysex-close           ZOVOZUZ_destroy ("closed")
//   device-open           an iUSBAudioDevice on WAVEOUT01 ("code C")
//   device-info           its get_info ("code C")
//   watch                 arrival and removal notices of render interfaces ("watching")
//   notices MS N          waits up to MS for N removals ("notices A R": arrivals, removals)
//   session               a private session on WAVEOUT01 ("code C")
//   queue                 registers the session's notification queue with an event ("code C")
//   direct HALF           request 10 on the session, polling, two output channels ("code C page=P")
//   device-watch          the device as device-open, with a handler that counts resets ("code C")
//   resets MS N           waits up to MS for N resets heard ("resets R")
//   set-rate HZ           set_samplerate on the open device ("code C": 288 when a reset must follow)
//   reset                 initiate_reset on the open device ("code C")
//   rate                  get_samplerate of the open device ("rate HZ", or "rate none")
//   asio-setting I V      writes ASIO setting I (0..4) through the settings channel ("code C")
//   pid                   "pid P"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/package_constants.h"
#include "common/control_request.h"
#include "common/direct_stream_records.h"
#include "common/records.h"
#include "common/sample_rates.h"
#include "platform/ks/ks_guid.h"
#include "platform/objects/objects.h"
#include "platform/user/device_notification.h"
#include "platform/user/ks_client.h"
#include "ruasio/asio_settings_channel.h"
#include "ruaudapi/ruaudapi.h"
#include "tests/usb/private_channel.h"

namespace {

// What the channel's callback read, for the command loop.
struct received_messages {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::vector<unsigned char>> messages;
};

void drain(vsapi_session* handle, std::uintptr_t user) {
  auto* received = reinterpret_cast<received_messages*>(user);
  for (;;) {
    unsigned char bytes[256];
    int length = sizeof bytes;
    if (ZOVOZUZ_recv_sysex(handle, &length, bytes) != 0) return;
    std::lock_guard lock(received->mutex);
    received->messages.emplace_back(bytes, bytes + length);
    received->arrived.notify_all();
  }
}

// Resets another process started, as the device's reset watcher tells them.
struct reset_count : DeviceNotificationHandler {
  void on_device_reset() override {
    std::lock_guard lock(mutex);
    ++heard;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  int heard = 0;
};

struct notices {
  std::mutex mutex;
  std::condition_variable changed;
  int arrivals = 0;
  int removals = 0;
};

std::string hex(const std::vector<unsigned char>& bytes) {
  std::string text;
  char digits[4];
  for (unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, " %02X", b);
    text += digits;
  }
  return text;
}

common::direct_buffers_request output_request(std::uint32_t half_frames) {
  common::direct_buffers_request r{};
  r.format.rate_bit = common::rate_bit_48000;
  r.format.sample_format_bit = common::sample_format_24_in_32;
  r.format.output_channels = 2;
  r.format.output_mask[0] = 0x3;
  r.format.buffer_length = 2 * half_frames * 4;
  r.sync_mode = common::sync_mode_polling;
  return r;
}

}  // namespace

int main() {
  received_messages received;
  notices seen;
  reset_count resets;
  vsapi_session* channel = nullptr;
  std::unique_ptr<iUSBAudioDevice> device;
  std::unique_ptr<usb_test::private_channel> session;
  std::uint64_t watch = 0;
  platform::handle queue_event = platform::null_handle;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::ostringstream out;
    if (command == "sysex-open") {
      channel = ZOVOZUZ_create(drain, reinterpret_cast<std::uintptr_t>(&received));
      out << "channel " << (channel != nullptr ? "ok" : "none");
    } else if (command == "sysex-wait") {
      int ms = 0;
      in >> ms;
      std::unique_lock lock(received.mutex);
      if (received.arrived.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !received.messages.empty(); })) {
        out << "sysex" << hex(received.messages.front());
        received.messages.pop_front();
      } else {
        out << "sysex none";
      }
    } else if (command == "sysex-send") {
      std::vector<unsigned char> bytes;
      unsigned value = 0;
      while (in >> std::hex >> value) bytes.push_back(static_cast<unsigned char>(value));
      out << "code " << ZOVOZUZ_send_sysex(channel, static_cast<int>(bytes.size()), bytes.data());
    } else if (command == "sysex-recv") {
      unsigned char bytes[256];
      int length = sizeof bytes;
      out << "code " << ZOVOZUZ_recv_sysex(channel, &length, bytes);
    } else if (command == "sysex-close") {
      ZOVOZUZ_destroy(channel);
      channel = nullptr;
      out << "closed";
    } else if (command == "device-open") {
      device.reset(create_usb_audio_device());
      out << "code " << device->open(user::ks_filter_path("WAVEOUT01").c_str(), common::client_id_string, nullptr);
    } else if (command == "device-watch") {
      device.reset(create_usb_audio_device());
      out << "code " << device->open(user::ks_filter_path("WAVEOUT01").c_str(), common::client_id_string, &resets);
    } else if (command == "resets") {
      int ms = 0, wanted = 1;
      in >> ms >> wanted;
      std::unique_lock lock(resets.mutex);
      resets.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return resets.heard >= wanted; });
      out << "resets " << resets.heard;
    } else if (command == "set-rate") {
      std::uint32_t hz = 0;
      in >> hz;
      out << "code " << (device ? device->set_samplerate(static_cast<int>(common::rate_to_bit(hz))) : -1);
    } else if (command == "reset") {
      out << "code " << (device ? device->initiate_reset() : -1);
    } else if (command == "rate") {
      const int bit = device ? device->get_samplerate() : 0;
      const std::uint32_t hz = bit > 0 ? common::bit_to_rate(static_cast<std::uint32_t>(bit)) : 0;
      if (hz != 0) {
        out << "rate " << hz;
      } else {
        out << "rate none";
      }
    } else if (command == "asio-setting") {
      int index = 0;
      std::uint32_t value = 0;
      in >> index >> value;
      AsioSettingsChannel settings;
      out << "code " << settings.write(index, value);
    } else if (command == "device-info") {
      device_info_usb info{};
      out << "code " << (device ? device->get_info(&info) : -1);
    } else if (command == "watch") {
      watch = user::register_device_interface_notification(ks::category_render, [&](bool arrival, const std::string&) {
        std::lock_guard lock(seen.mutex);
        ++(arrival ? seen.arrivals : seen.removals);
        seen.changed.notify_all();
      });
      out << (watch != 0 ? "watching" : "no machine");
    } else if (command == "notices") {
      int ms = 0, removals = 1;
      in >> ms >> removals;
      std::unique_lock lock(seen.mutex);
      seen.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return seen.removals >= removals; });
      out << "notices " << seen.arrivals << " " << seen.removals;
    } else if (command == "session") {
      session = std::make_unique<usb_test::private_channel>(user::ks_filter_path("WAVEOUT01"));
      out << "code " << (session->opened != 0 ? session->opened : session->open_session());
    } else if (command == "queue") {
      std::uint32_t code = platform::objects::create_event("", platform::objects::event_reset::automatic, false,
                                                           queue_event);
      if (code == 0 && session) {
        common::notification_request record{common::notification_op_register, queue_event, 0};
        code = session->request(common::ctrl_notification, record);
      }
      out << "code " << code;
    } else if (command == "direct") {
      std::uint32_t half = 0;
      in >> half;
      auto request = output_request(half);
      const std::uint32_t code = session ? session->request(common::ctrl_create_buffers, request) : 1;
      out << "code " << code << " page=" << request.page_address;
    } else if (command == "pid") {
      out << "pid " << ::getpid();
    } else {
      out << "unknown";
    }
    std::cout << out.str() << std::endl;
  }
  if (watch != 0) user::unregister_device_notification(watch);
  if (channel != nullptr) ZOVOZUZ_destroy(channel);
  return 0;
}
