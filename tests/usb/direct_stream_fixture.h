#pragma once
// Direct-stream clients on a started test device with an 8-channel output
// and an 8-channel input engine at 48000 Hz: the device's own direct-stream
// worker answers the requests, which sessions send through the property
// handler. Transfers are stepped by the test: each one runs an engine's
// mix or capture and, when a client flipped, the synchronisation update
// at the transfer's end time, as the isochronous engine does.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "common/direct_stream_records.h"
#include "platform/kernel/mapped_memory.h"
#include "tests/support/machine_fixture.h"
#include "tests/usb/test_device.h"
#include "usb/format_record.h"

namespace usb_test {

// A PCM engine with a chosen format that checks formats as the isochronous
// engine does; its transfers are the test's.
class direct_engine : public usb::stream_engine {
 public:
  direct_engine(usb::engine_device_services* services, const usb::format_record& format);
  std::uint32_t filter_kind() const override;
  void fill_device_info(common::device_info& info) const override;
  std::uint32_t rate_mask() const override { return format_.rate_mask; }
  std::uint32_t current_rate() const override { return format_.rate; }
  bool is_isochronous_audio() const override { return true; }
  common::nt_status check_format(const usb::format_record& requested, bool apply) const override;
  common::nt_status apply_format(const usb::format_record&) override { return common::status_reset_needed; }
  std::uint32_t engine_kind() const override { return usb::engine_kind_isochronous; }
  std::uint32_t frames_per_transfer() const override { return format_.rate / 100; }
  common::nt_status start() override { return common::status_success; }
  void stop() override {}
  common::nt_status set_sampling_frequency(std::uint32_t) override { return common::status_success; }

  bool output() const { return format_.direction == usb::format_direction_output; }
  std::uint32_t channels() const { return format_.channels; }
  // One transfer of frames ending at end_time (100 ns): the mix (output) or
  // the capture of `samples` (input); true when a client asked for a
  // restart, whose time is then in restart.
  bool transfer(std::vector<std::int32_t>& samples, std::uint32_t frames, std::int64_t end_time,
                std::int64_t* restart = nullptr);
  std::uint32_t buffer_count();
};

class direct_test_device : public test_device {
 public:
  direct_test_device();
  // The USB device's limits (the test device's own refuse).
  common::nt_status get_buffer_limits(std::uint32_t rate_bit, std::uint32_t& minimum, std::uint32_t& maximum,
                                      std::uint32_t& preferred, std::uint32_t& granularity) override {
    return UsbAudioDevice::get_buffer_limits(rate_bit, minimum, maximum, preferred, granularity);
  }
  // The USB device's buffer size, unless the test makes it refuse.
  common::nt_status set_direct_buffer_size(std::int32_t frames, std::int32_t rate, std::uint32_t flag) override {
    if (buffer_size_refusal != common::status_success) return buffer_size_refusal;
    return UsbAudioDevice::set_direct_buffer_size(frames, rate, flag);
  }
  common::nt_status buffer_size_refusal = common::status_success;
};

// A create request for an engine's channels with a buffer of `frames`
// 32-bit samples per channel.
common::direct_buffers_request buffers_request(bool input, std::initializer_list<std::uint32_t> channels,
                                               std::uint32_t frames, std::uint32_t mode,
                                               std::uint32_t event_handle = 0, std::uint32_t block = 0);
common::release_buffers_request release_request(const common::direct_buffers_request& created);

class DirectStreamTest : public yelt::test::MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates (or joins) and answers the record; expects success.
  common::direct_buffers_request create(client& session, const common::direct_buffers_request& request);
  common::nt_status create_status(client& session, const common::direct_buffers_request& request);
  // The page and a buffer as the client sees them (its process's view).
  static common::stream_sync_block& page(std::uint32_t address) {
    return *static_cast<common::stream_sync_block*>(platform::kernel::user_pointer(address));
  }
  static std::int32_t* samples(std::uint32_t address) {
    return static_cast<std::int32_t*>(platform::kernel::user_pointer(address));
  }
  // One transfer of `frames` on each engine (output first), both ending at
  // the next millisecond boundary after `frames`; answers the input's
  // captured samples that it fed.
  void step(std::uint32_t frames);
  void set_parameter(const char* name, std::uint32_t value);

  std::unique_ptr<direct_test_device> device;
  std::shared_ptr<direct_engine> out, in;
  std::unique_ptr<client> out_session, in_session;
  std::vector<std::int32_t> out_mix, in_capture;
  std::int64_t now = 0;  // 100 ns
  std::int64_t restart = -1;
};

}  // namespace usb_test
