// The transfers of an isochronous engine: build (render fill or capture
// path, then the URB), submission, the completion routine and the
// processing of each completed transfer. Everything here but the completion
// routine runs under the engine's spin lock.

#include <algorithm>
#include <cstring>

#include "platform/kernel/pool.h"
#include "platform/usb/urb_request.h"
#include "usb/deferred_queue.h"
#include "usb/isoch_audio_engine.h"
#include "usb/wire_conversion.h"

namespace usb {

namespace pu = platform::usb;
namespace pk = platform::kernel;

namespace {

constexpr std::int64_t ticks_per_frame = 10000;  // one USB frame in 100-ns units

bool removal_status(std::uint32_t status) {
  return status == common::status_cancelled || status == common::status_device_not_connected ||
         status == common::status_no_such_device || status == common::status_device_removed;
}

}  // namespace

std::uint32_t IsochAudioEngine::render_fill(TransferSlot& slot) {
  pu::urb_isoch_transfer& urb = *slot.urb;
  const std::uint32_t packets = packets_per_transfer();
  std::uint32_t length = 0;
  for (std::uint32_t i = 0; i < packets; ++i) {
    urb.iso_packet[i] = {length, pattern_.next(), 0};
    length += urb.iso_packet[i].length;
  }
  urb.number_of_packets = packets;
  const std::uint32_t frames = length / wire_frame_bytes_;
  auto* mix = reinterpret_cast<std::int32_t*>(slot.buffer);
  std::memset(mix, 0, std::size_t{frames} * pin_frame_bytes_);
  bool flip = false;
  render_mix(mix, frames, flip);
  if (in_driver_client_hooks* client = device().device_client()) client->render_hook(*this, mix, frames);
  pack_for_wire(slot.buffer, std::size_t{frames} * format_.channels, wire_sample_bytes_);
  if (flip) synchronise(last_end_time_);
  return length;
}

void IsochAudioEngine::capture_path(TransferSlot& slot) {
  const pu::urb_isoch_transfer& urb = *slot.urb;
  const std::uint32_t packets = std::min(urb.number_of_packets, max_packets);
  std::uint32_t lengths[max_packets];
  for (std::uint32_t i = 0; i < packets; ++i) lengths[i] = urb.iso_packet[i].length;
  const auto bytes = static_cast<std::uint32_t>(
      compact_packets(lengths, packets, slot.buffer, max_packet_, wire_frame_bytes_, conversion_));
  if (bytes == 0) return;
  const std::uint32_t frames = bytes / wire_frame_bytes_;
  auto* samples = reinterpret_cast<std::int32_t*>(slot.buffer);
  expand_from_wire(conversion_, samples, std::size_t{frames} * format_.channels, wire_sample_bytes_);
  if (in_driver_client_hooks* client = device().device_client()) client->capture_hook(*this, samples, frames);
  bool flip = false;
  capture_distribution(samples, frames, flip);
  if (flip) synchronise(last_end_time_);
}

void IsochAudioEngine::prepare_reception(TransferSlot& slot) {
  pu::urb_isoch_transfer& urb = *slot.urb;
  const std::uint32_t packets = packets_per_transfer();
  for (std::uint32_t i = 0; i < packets; ++i) urb.iso_packet[i] = {i * max_packet_, 0, 0};
  urb.number_of_packets = packets;
}

void IsochAudioEngine::synchronise(std::int64_t end_time) {
  std::int64_t restart = 0;
  if (direct_clients().synchronisation_update(*this, end_time, restart)) {
    restart_pending_ = true;
    restart_time_ = restart;
  }
}

bool IsochAudioEngine::build(TransferSlot& slot) {
  pu::urb_isoch_transfer& urb = *slot.urb;
  if (slot.completed) {
    position_.store(std::uint64_t{urb.start_frame} * ticks_per_frame, std::memory_order_relaxed);
    last_end_time_ = (std::int64_t{urb.start_frame} + urb.number_of_packets) * ticks_per_frame;
  }
  std::uint32_t length = 0;
  if (is_output()) {
    length = render_fill(slot);
    if (length == 0) return false;
  } else {
    if (slot.data_ready) capture_path(slot);
    slot.data_ready = false;
    prepare_reception(slot);
    length = urb.number_of_packets * max_packet_;
  }
  urb.hdr = {static_cast<std::uint16_t>(pu::isoch_urb_size(urb.number_of_packets)), pu::urb_function_isoch_transfer, 0};
  urb.start_frame = 0;
  urb.error_count = 0;
  urb.pipe_handle = pipe_.pipe_handle;
  urb.transfer_flags = is_output() ? 0 : pu::usbd_transfer_direction_in | pu::usbd_short_transfer_ok;
  urb.transfer_buffer = slot.buffer;
  urb.transfer_buffer_length = length;
  std::int64_t start_time = 0;
  if (restart_pending_) {
    restart_pending_ = false;
    urb.start_frame = static_cast<std::uint32_t>(restart_time_ / ticks_per_frame);
  } else if (take_start_time(start_time)) {
    urb.start_frame = static_cast<std::uint32_t>(start_time / ticks_per_frame);
  } else {
    urb.transfer_flags |= pu::usbd_start_iso_transfer_asap;
  }
  return true;
}

nt_status IsochAudioEngine::submit(TransferSlot& slot) {
  if (!build(slot)) return common::status_unsuccessful;
  pk::request& request = *slot.request;
  request.reuse();
  request.code = pu::ioctl_internal_usb_submit_urb;
  request.context = slot.urb;
  request.push_completion([slot_pointer = &slot](pk::request&) { return on_completion(*slot_pointer); });
  outstanding_.fetch_add(1, std::memory_order_relaxed);
  slot.in_flight = true;
  slot.refused = false;
  slot.submission = submitted_.load(std::memory_order_relaxed);
  // The completion may run inside this call (a refusal, a device gone);
  // it only queues the slot, which is processed later under this lock.
  const nt_status status = pu::submit_urb_request(*bus_, request);
  if (status == common::status_pending || status == common::status_success)
    submitted_.fetch_add(1, std::memory_order_relaxed);
  else
    slot.refused = true;
  return status;
}

// At dispatch level, perhaps inside submit() on the same thread: only queue.
std::uint32_t IsochAudioEngine::on_completion(TransferSlot& slot) {
  IsochAudioEngine* engine = slot.engine;
  if (slot.stamp == transfer_slot_stamp && engine && engine->stamp() == engine_stamp) {
    DeferredQueue* queue = engine->device().deferred_queue();
    slot.queued.store(true);
    if (!queue || queue->stamp() != deferred_queue_stamp || !queue->put(slot)) drop_queued(slot);
  }
  return common::status_more_processing_required;
}

void IsochAudioEngine::run_queued(TransferSlot& slot) {
  IsochAudioEngine* engine = slot.engine;
  if (slot.stamp != transfer_slot_stamp || !engine || engine->stamp() != engine_stamp) return;
  pk::spin_lock_guard guard(engine->engine_lock());
  slot.queued.store(false);
  engine->transfer_complete(slot);
}

// A completion the queue could not take: the slot is retired as if the
// device had gone, so stop does not wait for it.
void IsochAudioEngine::drop_queued(TransferSlot& slot) {
  IsochAudioEngine* engine = slot.engine;
  if (slot.stamp != transfer_slot_stamp || !engine || engine->stamp() != engine_stamp) return;
  pk::spin_lock& lock = engine->engine_lock();
  const bool held = lock.held_by_me();  // dropped inside a submission
  if (!held) lock.acquire();
  slot.queued.store(false);
  engine->retire(slot);
  if (!held) lock.release();
}

void IsochAudioEngine::retire(TransferSlot& slot) {
  slot.in_flight = false;
  if (outstanding_.fetch_sub(1, std::memory_order_relaxed) == 1) idle_.set();
}

void IsochAudioEngine::note_frames_used(const pu::urb_isoch_transfer& urb) {
  // The bus places such a transfer right after the one before while that
  // one is still queued; later only when its queue ran dry.
  if (stream_end_known_ && (urb.transfer_flags & pu::usbd_start_iso_transfer_asap) != 0) {
    const auto gap = static_cast<std::int32_t>(urb.start_frame - stream_end_frame_);
    if (gap > 0) {
      underruns_.fetch_add(1, std::memory_order_relaxed);
      missed_frames_.fetch_add(static_cast<std::uint64_t>(gap), std::memory_order_relaxed);
    }
  }
  stream_end_frame_ = urb.start_frame + urb.number_of_packets;
  stream_end_known_ = true;
}

void IsochAudioEngine::transfer_complete(TransferSlot& slot) {
  // A request the bus refused at once would be refused again: it is
  // retired like a removal instead of spinning.
  if (removal_status(slot.request->status()) || slot.urb->hdr.status == pu::usbd_status_device_gone || slot.refused) {
    retire(slot);
    return;
  }
  slot.completed = true;
  slot.data_ready = !is_output();
  note_frames_used(*slot.urb);
  if (stop_counter_.load() != 0) {
    retire(slot);
    return;
  }
  outstanding_.fetch_sub(1, std::memory_order_relaxed);
  if (is_output())
    slot.in_flight = false;
  else
    submit(slot);
  const std::uint32_t count = std::min(device().max_descriptors(), slot_count);
  for (std::uint32_t i = 0; i < count; ++i)
    if (!slots_[i].in_flight && slots_[i].stamp == transfer_slot_stamp) submit(slots_[i]);
}

}  // namespace usb
