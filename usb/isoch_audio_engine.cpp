/*
 * Runs one isochronous audio endpoint: the wire format is what the endpoint carries, while pins
 * see 32-bit containers derived from it. Starting prepares pool buffers for every transfer slot,
 * publishes performance counters and submits the first slots under the engine spin lock. Stopping
 * cancels what is in flight, waits for the idle event and frees the slots. Class requests and the
 * pipe reset go through the device's synchronous channel, and a pipe must be set before start.
 */
#include "usb/isoch_audio_engine.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/sample_rates.h"
#include "platform/kernel/checks.h"
#include "platform/kernel/performance_counters.h"
#include "platform/kernel/pool.h"
#include "platform/usb/urb_request.h"
#include "usb/deferred_queue.h"
#include "usb/urb_channel.h"

namespace usb {

namespace pu = platform::usb;
namespace pk = platform::kernel;

namespace {

constexpr std::uint32_t slot_pool_tag = 0x6F6C5349;  // "ISlo"
// These follow the USB Audio Class: SET_CUR, the sampling-frequency control selector in the high
// byte of wValue, and a host-to-device class request addressed to an endpoint.
constexpr std::uint8_t set_cur = 0x01;
constexpr std::uint16_t sampling_frequency_control = 0x0100;
constexpr std::uint8_t class_endpoint_out = 0x22;

}  // namespace

IsochAudioEngine::IsochAudioEngine(engine_device_services* services, std::shared_ptr<pu::usb_bus_device> bus,
                                   const format_record& wire, const isoch_endpoint& endpoint)
    : stream_engine(services), bus_(std::move(bus)), wire_(wire), endpoint_(endpoint) {
  // Pins see 32-bit containers with 24 valid bits; input pins may also ask
  // for 16/16 and 32/32.
  format_ = wire;
  format_.container_bits = 32;
  format_.valid_bits = 24;
  format_.sample_format_mask = is_output() ? common::sample_format_24_in_32
                                           : common::sample_format_16 | common::sample_format_24_in_32 |
                                                 common::sample_format_32;
}

IsochAudioEngine::~IsochAudioEngine() { IsochAudioEngine::stop(); }

void IsochAudioEngine::reconfigure(const format_record& wire, const isoch_endpoint& endpoint) {
  wire_ = wire;
  endpoint_ = endpoint;
  // The pin-side bits and sample-format mask stay; only rate, channels and rate mask follow the
  // new wire format.
  format_record pin_side = format_;
  pin_side.rate = wire.rate;
  pin_side.channels = wire.channels;
  pin_side.rate_mask = wire.rate_mask;
  set_format(pin_side);
}

std::uint32_t IsochAudioEngine::filter_kind() const { return is_output() ? filter_kind_wave_out : filter_kind_wave_in; }

void IsochAudioEngine::fill_device_info(common::device_info& info) const {
  info.kind = common::engine_kind_audio;
  info.audio_kind = format_.kind;
  (is_output() ? info.output_channels : info.input_channels) = format_.channels;
  info.rate_mask = format_.rate_mask;
  info.sample_format_mask = format_.sample_format_mask;
}

nt_status IsochAudioEngine::check_format(const format_record& requested, bool apply) const {
  return check_isochronous_format(format_, requested, apply);
}

std::uint32_t IsochAudioEngine::packets_per_transfer() const {
  return clamp_packets_per_transfer(device().packets_per_transfer());
}

std::uint32_t IsochAudioEngine::frames_per_transfer() const {
  // Multiplied before dividing, so fractional frames per packet add up: 8 packets at 44100 Hz give
  // 352800 / 1000 = 352 frames.
  return packets_per_transfer() * format_.rate / 1000;
}

void IsochAudioEngine::set_pipe(const pu::usbd_pipe_information& pipe) {
  pipe_ = pipe;
  has_pipe_ = true;
}

void IsochAudioEngine::forget_pipe() {
  pipe_ = {};
  has_pipe_ = false;
}

void IsochAudioEngine::fill_streaming_status(common::streaming_status_entry& entry, std::uint32_t index) const {
  entry = {};
  entry.valid = 1;
  entry.index = index;
  entry.direction = wire_.direction;
  entry.stream_position = stream_position();
  entry.transfer_count = submitted_transfers();
}

// Start and stop ------------------------------------------------------------

bool IsochAudioEngine::allocate_slots() {
  // One conversion buffer for the engine, of conversion_packets packets of the pipe's maximum
  // size.
  conversion_ = static_cast<std::uint8_t*>(pk::pool_allocate(std::size_t{conversion_packets} * max_packet_, slot_pool_tag));
  if (!conversion_) return false;
  const std::size_t buffer_bytes =
      is_output() ? std::size_t{max_packets} * (format_.rate / 1000 + 2) * pin_frame_bytes_
                  : std::size_t{input_buffer_packets} * max_packet_;
  for (TransferSlot& slot : slots_) {
    slot.engine = this;
    slot.request = pk::pool_new<pk::request>(slot_pool_tag);
    if (!slot.request) return false;
    slot.buffer = static_cast<std::uint8_t*>(pk::pool_allocate(buffer_bytes, slot_pool_tag));
    if (!slot.buffer) return false;
    slot.urb = static_cast<pu::urb_isoch_transfer*>(pk::pool_allocate(pu::isoch_urb_size(max_packets), slot_pool_tag));
    if (!slot.urb) return false;
    // The stamp is set last, so only a fully allocated slot carries it; on a failure the caller
    // frees whatever was allocated.
    slot.stamp = transfer_slot_stamp;
  }
  return true;
}

void IsochAudioEngine::free_slots() {
  for (TransferSlot& slot : slots_) {
    pk::pool_delete(slot.request);
    pk::pool_free(slot.buffer);
    pk::pool_free(slot.urb);
    slot.reset();
  }
  pk::pool_free(conversion_);
  // A null conversion_ is what marks the slots as freed; submit_start and stop test it.
  conversion_ = nullptr;
}

nt_status IsochAudioEngine::start() {
  const nt_status prepared = prepare_start();
  return prepared == common::status_success ? submit_start() : prepared;
}

nt_status IsochAudioEngine::prepare_start() {
  // Cleared first, so it reflects only this start's submission.
  missed_start_frame_ = false;
  if (!has_pipe_ || !bus_) return common::status_unsuccessful;
  const nt_status prepared = prepare_transfers();
  if (prepared != common::status_success) return prepared;
  publish_counters();
  idle_.reset();
  return common::status_success;
}

nt_status IsochAudioEngine::submit_start() {
  if (!conversion_) return common::status_unsuccessful;
  pk::spin_lock_guard guard(engine_lock());
  const std::uint32_t count = device().max_descriptors();
  // Submits at most the device's descriptor count and never more than slot_count slots; a pending
  // answer counts as submitted.
  for (std::uint32_t i = 0; i < count && i < slot_count; ++i) {
    const nt_status status = submit(slots_[i]);
    if (status != common::status_pending && status != common::status_success) {
      // Records whether the refusal was a bad start frame, then stops at the first failure with
      // that status.
      missed_start_frame_ = slots_[i].urb->hdr.status == pu::usbd_status_bad_start_frame;
      return status;
    }
  }
  return common::status_success;
}

nt_status IsochAudioEngine::prepare_transfers() {
  if (!has_pipe_) return common::status_unsuccessful;
  stop_counter_.store(0);
  position_.store(0);
  // No transfer of this run has ended yet: a flip before the first one
  // completes carries no time of the run before.
  last_end_time_ = 0;
  restart_pending_ = false;
  stream_end_known_ = false;
  if (in_driver_client_hooks* client = device().device_client())
    client->stream_start(*this, format_.direction, format_.rate, format_.container_bits, format_.channels);

  // Four bytes per channel because every pin-side container is 32 bits: 2 channels give 8-byte
  // frames.
  pin_frame_bytes_ = format_.channels * 4;
  wire_sample_bytes_ = wire_.container_bits / 8;
  wire_frame_bytes_ = wire_.frame_bytes();
  max_packet_ = pipe_.maximum_packet_size;
  // The pipe's maximum packet must hold at least one wire frame: 2 channels of 3-byte containers
  // need 6 bytes.
  if (wire_frame_bytes_ == 0 || max_packet_ < wire_frame_bytes_) return common::status_unsuccessful;
  // Each output engine sizes its packets from its own wire frames.
  if (is_output()) pattern_.build(format_.rate, wire_frame_bytes_);

  if (!allocate_slots()) {
    // A partial allocation is freed at once.
    free_slots();
    return common::status_insufficient_resources;
  }
  return common::status_success;
}

void IsochAudioEngine::stop() {
  pk::assert_can_block("stopping an isochronous engine");
  withdraw_counters();
  // With no slots allocated, as before a start or after a stop, there is nothing to cancel.
  if (!conversion_) return;
  stop_counter_.fetch_add(1);
  for (;;) {
    bool in_flight = false;
    {
      pk::spin_lock_guard guard(engine_lock());
      // Set again when the last transfer in flight is retired.
      if (outstanding_.load() != 0) idle_.reset();
      for (TransferSlot& slot : slots_) {
        if (!slot.in_flight) continue;
        in_flight = true;
        // A slot whose completion waits in the queue has its request back.
        if (!slot.queued.load()) slot.request->cancel();
      }
    }
    // The loop repeats until a pass under the lock finds no slot in flight; only then are the
    // buffers freed.
    if (!in_flight) break;
    // Up to 100 ms for the idle event that the last retired transfer sets.
    pk::wait_one_stepping(idle_, pk::milliseconds(100));
  }
  free_slots();
}

void IsochAudioEngine::publish_counters() {
  // Published once per run; withdraw_counters clears the handle, so a later start publishes again.
  if (counters_ != 0) return;
  char name[64];
  std::snprintf(name, sizeof name, "isochronous engine %s endpoint 0x%02X bus device %u", is_output() ? "out" : "in",
                endpoint_.address, bus_->id());
  // The callback reads the engine's live values; stop withdraws it before anything else.
  counters_ = pk::add_counter_instance(name, [this] {
    return pk::counter_values{{"in-flight", outstanding_transfers()},
                              {"submitted", submitted_transfers()},
                              {"underruns", queue_underruns()},
                              {"missed-frames", static_cast<std::int64_t>(missed_frames())}};
  });
}

void IsochAudioEngine::withdraw_counters() {
  // Exchanging the handle to 0 keeps a second call from removing the instance again.
  if (counters_ != 0) pk::remove_counter_instance(std::exchange(counters_, 0u));
}

// Class requests on the default pipe and the pipe reset: the device's
// synchronous path ------------------------------------------------------------

nt_status IsochAudioEngine::set_sampling_frequency(std::uint32_t rate_hz) {
  // An endpoint without a frequency control only records the new rate.
  if (endpoint_.frequency_control) {
    urb_channel* io = device().io();
    if (!io) return common::status_no_such_device;
    // The rate goes out as three little-endian bytes: 48000 = 0x00BB80 becomes 0x80, 0xBB, 0x00.
    std::uint8_t data[3] = {static_cast<std::uint8_t>(rate_hz), static_cast<std::uint8_t>(rate_hz >> 8),
                            static_cast<std::uint8_t>(rate_hz >> 16)};
    const nt_status status =
        io->class_control(class_endpoint_out, set_cur, sampling_frequency_control, endpoint_.address, data, sizeof data);
    if (status != common::status_success) return status;
  }
  // Both rates change only after the device accepted the request.
  format_.rate = rate_hz;
  wire_.rate = rate_hz;
  return common::status_success;
}

nt_status IsochAudioEngine::reset_pipe() {
  // Refused with no pipe set, and answers status_no_such_device when the device has no channel.
  if (!has_pipe_) return common::status_invalid_parameter;
  urb_channel* io = device().io();
  if (!io) return common::status_no_such_device;
  return io->reset_pipe(pipe_.pipe_handle);
}

}  // namespace usb
