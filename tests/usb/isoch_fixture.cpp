/*
 * Builds a simulated USB bus whose one port leads through a packet recorder to the simulated
 * interface, and configures it as a driver would, by sending URBs: the configuration descriptor is
 * read, a configuration is selected, and then alternate setting 1 is chosen on each streaming
 * interface for the engine built there. IsochTest::plug must run before the pin helpers and
 * start_engines. The recorder is shared between the bus, which writes to it, and the test, which
 * reads copies under its mutex. TearDown stops the engines before it drops them, detaches the
 * port, and only then frees the device and the bus.
 */
#include "tests/usb/isoch_fixture.h"

#include <gtest/gtest.h>

#include <mutex>

#include "common/sample_rates.h"
#include "platform/kernel/request.h"
#include "platform/usb/configuration_request.h"
#include "platform/usb/descriptor_walk.h"
#include "platform/usb/urb_request.h"
#include "sim/interface_descriptors.h"

namespace usb_test {

namespace pu = platform::usb;

// Passes everything to the interface and keeps the length of each output packet.
struct packet_recorder final : pu::usb_device_model {
  explicit packet_recorder(std::shared_ptr<sim::simulated_interface> inner) : device(std::move(inner)) {}
  bool get_descriptor(uint8_t type, uint8_t index, uint16_t language, std::vector<uint8_t>& out) override {
    return device->get_descriptor(type, index, language, out);
  }
  uint32_t control_request(const pu::usb_setup_packet& setup, uint8_t* data, uint32_t& transferred) override {
    return device->control_request(setup, data, transferred);
  }
  void set_configuration(uint8_t value) override { device->set_configuration(value); }
  void set_interface(uint8_t number, uint8_t alternate) override { device->set_interface(number, alternate); }
  void start_of_frame(uint32_t frame) override { device->start_of_frame(frame); }
  // One entry is kept per output packet, with its length and bus frame. The lock is released
  // before the call is forwarded, so the interface runs outside the recorder's mutex.
  void isoch_out(uint8_t endpoint, uint32_t frame, const uint8_t* data, uint32_t length) override {
    {
      std::lock_guard lock(mutex);
      lengths.push_back(length);
      frames.push_back(frame);
    }
    device->isoch_out(endpoint, frame, data, length);
  }
  uint32_t isoch_in(uint8_t endpoint, uint32_t frame, uint8_t* data, uint32_t room) override {
    return device->isoch_in(endpoint, frame, data, room);
  }
  uint32_t bulk_out(uint8_t endpoint, const uint8_t* data, uint32_t length) override {
    return device->bulk_out(endpoint, data, length);
  }
  uint32_t bulk_in(uint8_t endpoint, uint8_t* data, uint32_t room, uint32_t& transferred) override {
    return device->bulk_in(endpoint, data, room, transferred);
  }
  void clear_halt(uint8_t endpoint) override { device->clear_halt(endpoint); }

  std::shared_ptr<sim::simulated_interface> device;
  // Guards lengths and frames: isoch_out appends from the bus, which may run on its frame thread,
  // while output_packets and output_frames copy them.
  mutable std::mutex mutex;
  std::vector<uint32_t> lengths, frames;
};

namespace {

// A URB the bus answers at once.
uint32_t send(pu::usb_bus_device& port, pu::urb_header* urb) {
  // Submits the URB and returns the status that wait(0) gives, so the bus must have finished the
  // request by the time submit_urb_request returns.
  platform::kernel::request request;
  request.code = pu::ioctl_internal_usb_submit_urb;
  request.context = urb;
  pu::submit_urb_request(port, request);
  return request.wait(0);
}

std::vector<uint8_t> read_configuration(pu::usb_bus_device& port) {
  // 4096 bytes leaves room for the whole configuration; after the send the buffer is cut to the
  // length the bus reports having transferred.
  std::vector<uint8_t> bytes(4096);
  pu::urb_control_descriptor_request urb;
  urb.hdr.length = sizeof urb;
  urb.hdr.function = pu::urb_function_get_descriptor_from_device;
  urb.transfer_buffer = bytes.data();
  urb.transfer_buffer_length = static_cast<uint32_t>(bytes.size());
  urb.descriptor_type = pu::descriptor_type_configuration;
  EXPECT_EQ(send(port, &urb.hdr), pu::status_success);
  bytes.resize(urb.transfer_buffer_length);
  return bytes;
}

pu::usbd_pipe_information select_alternate(pu::usb_bus_device& port, pu::usbd_configuration_handle configuration,
                                           uint8_t interface_number, uint8_t alternate) {
  pu::urb_select_interface urb;
  urb.hdr.length = sizeof urb;
  urb.hdr.function = pu::urb_function_select_interface;
  urb.configuration_handle = configuration;
  urb.interface.interface_number = interface_number;
  urb.interface.alternate_setting = alternate;
  // Every pipe entry is flagged before the select. The streaming alternate is expected to have
  // exactly one pipe, and only pipes[0] is returned.
  for (auto& pipe : urb.interface.pipes) pipe.pipe_flags = pu::usbd_pf_map_add_transfers;
  EXPECT_EQ(send(port, &urb.hdr), pu::status_success);
  EXPECT_EQ(urb.interface.number_of_pipes, 1u);
  return urb.interface.pipes[0];
}

}  // namespace

void set_parameter(test_device& device, const char* name, std::uint32_t value) {
  const auto bytes = dword_bytes(value);
  device.set_device_parameter(name, common::parameter_type_number, bytes.data(), 4);
}

// Describes the stream as it travels on the wire, for example a subframe_size of 3 gives 24
// container bits with bit_resolution valid bits. rate_mask ORs together the bit of each rate the
// stream lists.
usb::format_record wire_format_of(const sim::stream_options& stream, bool input, std::uint32_t rate) {
  usb::format_record wire;
  wire.kind = usb::format_kind_pcm;
  wire.direction = input ? usb::format_direction_input : usb::format_direction_output;
  wire.container_bits = stream.subframe_size * 8u;
  wire.valid_bits = stream.bit_resolution;
  wire.rate = rate;
  wire.channels = stream.channels;
  for (std::uint32_t r : stream.rates) wire.rate_mask |= common::rate_to_bit(r);
  return wire;
}

std::pair<std::shared_ptr<usb::IsochAudioEngine>, std::shared_ptr<usb::IsochAudioEngine>> make_isoch_engines(
    const std::shared_ptr<pu::usb_bus_device>& port,
    usb::engine_device_services& services, const sim::interface_options& options, std::uint32_t rate,
    const engine_maker& maker) {
  std::vector<uint8_t> configuration = read_configuration(*port);
  std::vector<pu::usbd_interface_list_entry> list;
  // Collects every interface descriptor with alternate setting 0, whatever its number or class.
  // Each search resumes just past the previous match, advancing by its length byte d[0].
  const uint8_t* at = configuration.data();
  while (const uint8_t* d = pu::usbd_parse_configuration_descriptor_ex(configuration.data(), configuration.size(), at,
                                                                       -1, 0, -1, -1, -1)) {
    list.push_back({d, nullptr});
    at = d + d[0];
  }
  // A zero entry marks the end of the list for the configuration request.
  list.push_back({});
  auto request = pu::usbd_create_configuration_request_ex(configuration.data(), configuration.size(), list.data());
  EXPECT_TRUE(request);
  // If the request cannot be built, the failure is recorded and both engines are left null.
  if (!request) return {};
  EXPECT_EQ(send(*port, &request->urb.hdr), pu::status_success);

  const sim::interface_layout layout = sim::layout_of(options);
  // Builds an engine for one streaming interface on alternate 1 and its fixed endpoint address. It
  // then selects that alternate so the engine receives its pipe, and sets the rate through the
  // engine.
  const auto make = [&](const sim::stream_options& stream, int number, bool is_input) {
    const usb::isoch_endpoint endpoint{static_cast<uint8_t>(number), 1,
                                       is_input ? sim::interface_layout::input_endpoint
                                                : sim::interface_layout::output_endpoint,
                                       stream.frequency_control};
    std::shared_ptr<usb::IsochAudioEngine> engine =
        maker(&services, port, wire_format_of(stream, is_input, rate), endpoint);
    engine->set_pipe(select_alternate(*port, request->urb.configuration_handle, endpoint.interface_number, 1));
    EXPECT_EQ(engine->set_sampling_frequency(rate), common::status_success);
    return engine;
  };
  std::pair<std::shared_ptr<usb::IsochAudioEngine>, std::shared_ptr<usb::IsochAudioEngine>> engines;
  // A negative interface index in the layout means that direction is absent, so its half of the
  // pair stays null.
  if (layout.output_interface >= 0) engines.first = make(options.output, layout.output_interface, false);
  if (layout.input_interface >= 0) engines.second = make(options.input, layout.input_interface, true);
  return engines;
}

void IsochTest::plug(const sim::interface_options& options, std::uint32_t rate,
                     const std::vector<std::pair<const char*, std::uint32_t>>& parameters) {
  create_parameter_keys();
  device = std::make_unique<isoch_test_device>();
  ASSERT_EQ(device->start(), common::status_success);
  set_parameter(*device, "disable_rukrnlap", 1);
  // Extra parameters are written before load_parameters, so the device reads them all in one pass.
  for (const auto& [name, value] : parameters) set_parameter(*device, name, value);
  device->load_parameters(255);

  bus = std::make_unique<pu::usb_bus>(platform::the_clock(), 1000);
  interface = std::make_shared<sim::simulated_interface>(options);
  recorder_ = std::make_shared<packet_recorder>(interface);
  port = bus->attach(recorder_);
  // The frame thread runs only in threaded tests; otherwise virtual time moves the bus.
  if (threaded_) bus->start_frame_thread();

  auto engines = make_isoch_engines(port, *device, options, rate, [](auto&&... arguments) {
    return std::make_shared<pin_test_engine>(std::forward<decltype(arguments)>(arguments)...);
  });
  // The casts hold because the maker above builds only pin_test_engine objects.
  output = std::static_pointer_cast<pin_test_engine>(engines.first);
  input = std::static_pointer_cast<pin_test_engine>(engines.second);
}

void IsochTest::add_pin(pin_test_engine& engine, token_pin& pin, std::uint32_t bits, std::uint32_t channels) {
  usb::lock_scope mutex(device->device_mutex());
  // Valid bits are 24 for a 32-bit container and 16 otherwise, so add_pin(e, p, 16, 2) asks for
  // 16/16 PCM at the engine's current rate.
  const usb::format_record format{usb::format_kind_pcm, engine.wire_format().direction, bits, bits == 32 ? 24u : 16u,
                                  engine.current_rate(), channels, 0, 0};
  ASSERT_EQ(engine.add_pin_stream(&pin, nullptr, format, 1), common::status_success);
  ASSERT_EQ(engine.start_pin_stream(&pin), common::status_success);
}

bool IsochTest::push_frame(pin_test_engine& engine, token_pin& pin, const std::vector<std::uint8_t>& frame) {
  // Runs under the engine lock. If the pin has no stream, or the ring has no slot of that size,
  // nothing is written and false is returned. The slot is committed only after its bytes and
  // length are in place.
  platform::kernel::spin_lock_guard guard(engine.engine_lock());
  usb::PinStream* stream = engine.find_pin_stream(&pin);
  usb::ring_slot* slot = stream ? stream->ring.producer_slot(static_cast<std::uint32_t>(frame.size())) : nullptr;
  if (!slot) return false;
  std::copy(frame.begin(), frame.end(), slot->buffer);
  slot->length = static_cast<std::uint32_t>(frame.size());
  stream->ring.commit_produced();
  return true;
}

std::vector<std::uint8_t> IsochTest::drain_frames(pin_test_engine& engine, token_pin& pin) {
  std::vector<std::uint8_t> bytes;
  platform::kernel::spin_lock_guard guard(engine.engine_lock());
  usb::PinStream* stream = engine.find_pin_stream(&pin);
  // Copies and releases slots in ring order until none is left, returning their bytes joined
  // together. An unknown pin yields an empty vector.
  while (usb::ring_slot* slot = stream ? stream->ring.consumer_slot() : nullptr) {
    bytes.insert(bytes.end(), slot->buffer, slot->buffer + slot->length);
    stream->ring.release_consumed();
  }
  return bytes;
}

void IsochTest::start_engines(std::uint32_t frames_ahead) {
  for (const auto& engine : {output, input}) {
    if (!engine) continue;
    // The start time is in frames × 10000, for example frame 200 with 10 frames ahead gives
    // 2100000. A null engine is skipped, so an interface with one direction starts only that one.
    engine->set_start_time((std::int64_t{bus->current_frame()} + frames_ahead) * 10000);
    ASSERT_EQ(engine->start(), common::status_success) << (engine == output ? "output" : "input") << " at frame " << bus->current_frame();
  }
}

void IsochTest::stop_engines() {
  for (const auto& engine : {output, input})
    if (engine) engine->stop();
}

std::vector<std::uint32_t> IsochTest::output_packets() const {
  std::lock_guard lock(recorder_->mutex);
  return recorder_->lengths;
}

std::vector<std::uint32_t> IsochTest::output_frames() const {
  std::lock_guard lock(recorder_->mutex);
  return recorder_->frames;
}

// A threaded test uses the real frame thread and creates none of the virtual-time helpers.
// Otherwise the clock, pump mode and stepping are created in that order, and the destructor
// releases them in reverse.
IsochTest::IsochTest(bool threaded) : threaded_(threaded) {
  if (threaded_) return;
  clock_.emplace();
  pump_mode_.emplace();
  stepping_.emplace();
}

IsochTest::~IsochTest() {
  stepping_.reset();
  pump_mode_.reset();
  clock_.reset();
}

void IsochTest::TearDown() {
  // The engines are stopped while the bus and port still exist, so their cancelled transfers can
  // complete. The frame thread is halted before the port is detached, and the device is freed
  // before the bus.
  stop_engines();
  output.reset();
  input.reset();
  if (bus) bus->stop_frame_thread();
  if (bus && port) bus->detach(port);
  device.reset();
  bus.reset();
}

}  // namespace usb_test
