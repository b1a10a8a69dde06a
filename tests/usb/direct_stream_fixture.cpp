/*
 * Implements the fixture's test engine, a device that installs the direct-stream worker, the
 * request builders, and the steps the tests call. direct_engine::transfer does under the engine
 * lock what an isochronous transfer does. For output it renders the clients' mix into zeroed
 * samples; for input it distributes the captured samples. Only if that flipped does it run the
 * synchronisation update, which may ask for a restart. SetUp builds one output engine and one
 * input engine, starts the device and opens a session on each. step advances the clock and runs
 * the output transfer before the input one.
 */
#include "tests/usb/direct_stream_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/sample_rates.h"
#include "usb/engine_client_hooks.h"

namespace usb_test {

using namespace common;

direct_engine::direct_engine(usb::engine_device_services* services, const usb::format_record& format)
    : stream_engine(services) {
  // The format is kept as given; rate_mask, current_rate and frames_per_transfer all read from it.
  format_ = format;
}

std::uint32_t direct_engine::filter_kind() const {
  return output() ? usb::filter_kind_wave_out : usb::filter_kind_wave_in;
}

void direct_engine::fill_device_info(common::device_info& info) const {
  info.kind = engine_kind_audio;
  info.rate_mask = format_.rate_mask;
}

common::nt_status direct_engine::check_format(const usb::format_record& requested, bool apply) const {
  return usb::check_isochronous_format(format_, requested, apply);
}

bool direct_engine::transfer(std::vector<std::int32_t>& samples, std::uint32_t frames, std::int64_t end_time,
                             std::int64_t* restart) {
  // samples holds frames × channels interleaved values: 40 frames on 8 channels gives 320.
  samples.resize(std::size_t{frames} * format_.channels);
  platform::kernel::spin_lock_guard guard(engine_lock());
  bool flip = false;
  if (output()) {
    // The output is zeroed before render_mix, so the clients' buffers are added into silence.
    std::fill(samples.begin(), samples.end(), 0);
    render_mix(samples.data(), frames, flip);
  } else {
    capture_distribution(samples.data(), frames, flip);
  }
  std::int64_t wanted = -1;
  // The synchronisation update runs only when the mix or capture reported a flip.
  const bool asked = flip && direct_clients().synchronisation_update(*this, end_time, wanted);
  // restart is written only when a client asked, so the caller's value stays as it was otherwise.
  if (asked && restart) *restart = wanted;
  return asked;
}

std::uint32_t direct_engine::buffer_count() {
  // Reads the count under the same engine lock that transfer holds.
  platform::kernel::spin_lock_guard guard(engine_lock());
  return direct_buffers().count;
}

direct_test_device::direct_test_device() {
  // Copies the device's worker table and points its direct-stream slot at the device's own
  // direct_streams, so creation requests reach that worker.
  usb::request_workers table = workers();
  table.direct_stream = &direct_streams();
  set_workers(table);
}

// Each channel c sets bit c % 8 of mask byte c / 8 and adds one to the count: {1, 6} gives mask[0]
// = 0x42 and a count of 2. buffer_length is frames × 4 bytes. The rate is always 48000's bit and
// the initial counter is always 0.
direct_buffers_request buffers_request(bool input, std::initializer_list<std::uint32_t> channels, std::uint32_t frames,
                                       std::uint32_t mode, std::uint32_t event_handle, std::uint32_t block) {
  direct_buffers_request r{};
  r.format.rate_bit = rate_bit_48000;
  r.format.sample_format_bit = sample_format_24_in_32;
  r.format.buffer_length = frames * 4;
  auto& count = input ? r.format.input_channels : r.format.output_channels;
  auto& mask = input ? r.format.input_mask : r.format.output_mask;
  for (std::uint32_t c : channels) {
    mask[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
    ++count;
  }
  r.sync_mode = mode;
  r.initial_flip_counter = 0;
  r.event_handle = event_handle;
  r.block_handle = block;
  return r;
}

// Copies both buffer arrays from the create answer, so one release names every buffer that
// creation made.
release_buffers_request release_request(const direct_buffers_request& created) {
  release_buffers_request r{};
  std::memcpy(r.input_buffers, created.input_buffers, sizeof r.input_buffers);
  std::memcpy(r.output_buffers, created.output_buffers, sizeof r.output_buffers);
  return r;
}

void DirectStreamTest::SetUp() {
  create_parameter_keys();
  device = std::make_unique<direct_test_device>();
  // Both engines advertise 44100 and 48000 in their rate mask but run at 48000.
  const std::uint32_t rates = rate_bit_44100 | rate_bit_48000;
  out = std::make_shared<direct_engine>(
      &device->engine_services(),
      usb::format_record{usb::format_kind_pcm, usb::format_direction_output, 32, 24, 48000, 8, rates, 0x4});
  in = std::make_shared<direct_engine>(
      &device->engine_services(),
      usb::format_record{usb::format_kind_pcm, usb::format_direction_input, 32, 24, 48000, 8, rates, 0x1 | 0x4 | 0x8});
  device->add_engine(out);
  device->add_engine(in);
  // Sessions are opened only after the device starts; ASSERT_EQ ends SetUp otherwise.
  ASSERT_EQ(device->start(), status_success);
  out_session = std::make_unique<client>(*device, out);
  in_session = std::make_unique<client>(*device, in);
}

void DirectStreamTest::TearDown() {
  // The sessions are dropped before the device they refer to.
  out_session.reset();
  in_session.reset();
  device.reset();
}

nt_status DirectStreamTest::create_status(client& session, const direct_buffers_request& request) {
  return session.send_record(ctrl_create_buffers, request).status;
}

// Expects success and a full record back, then decodes and returns the driver's answer.
direct_buffers_request DirectStreamTest::create(client& session, const direct_buffers_request& request) {
  const answer a = session.send_record(ctrl_create_buffers, request);
  EXPECT_EQ(a.status, status_success);
  EXPECT_EQ(a.returned, sizeof(direct_buffers_request));
  return record_of<direct_buffers_request>(a);
}

void DirectStreamTest::step(std::uint32_t frames) {
  // now advances by frames in 100 ns units, truncated: 48 frames give 10000 (1 ms) and 40 frames
  // give 8333.
  now += std::int64_t{frames} * 10000000 / 48000;
  std::int64_t wanted = -1;
  if (out->transfer(out_mix, frames, now, &wanted)) restart = wanted;
  // The input runs after the output, so if both ask for a restart, restart keeps the input's time.
  if (in->transfer(in_capture, frames, now, &wanted)) restart = wanted;
}

void DirectStreamTest::set_parameter(const char* name, std::uint32_t value) {
  // The value is passed as its 4 raw bytes.
  ASSERT_EQ(device->set_device_parameter(name, parameter_type_number, reinterpret_cast<const std::uint8_t*>(&value), 4),
            status_success);
}

}  // namespace usb_test
