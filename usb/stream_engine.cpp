/*
 * Keeps the engine's format and its two lists, the pin streams and the channel buffers. Every list
 * change happens under the engine's spin lock. Each removal moves entries onto a private chain
 * inside the lock and returns them to the pool only after the lock is dropped. Adding, removing,
 * starting and reformatting a pin refuse to run unless device services report the device mutex
 * held; stopping has no such check. Closing a session frees only that session's pins and buffers,
 * while free_all, which the destructor calls, frees everything.
 */
#include "usb/stream_engine.h"

#include "platform/core/clock.h"
#include "platform/kernel/pool.h"
#include "common/direct_stream_records.h"
#include "usb/direct_client_mix.h"
#include "usb/filter_context.h"

namespace usb {

namespace {
constexpr std::uint32_t pin_stream_pool_tag = 0x6D727453;  // "Strm"

// Walks a chain already unlinked from the engine's lists, so it runs without the lock.
void free_pin_streams(PinStream* list) {
  while (list != nullptr) {
    PinStream* next = list->next;
    platform::kernel::pool_delete(list);
    list = next;
  }
}

void free_channel_buffer_list(channel_buffer* list) {
  while (list != nullptr) {
    channel_buffer* next = list->next;
    platform::kernel::pool_delete(list);
    list = next;
  }
}
}  // namespace

// Null services fall back to a shared default set, and the direct-stream side starts with the
// built-in client mixer; set_direct_stream_hooks keeps that fallback, so device_ and direct_ are
// never null.
stream_engine::stream_engine(engine_device_services* services)
    : device_(services ? services : &no_device_services()), direct_(&direct_client_mixer()) {}

stream_engine::~stream_engine() {
  // The concrete engine has stopped by now; nothing streams into the lists.
  stream_engine::free_all();
  // Clearing the stamp makes the engine_stamp check in the property handler reject this engine
  // from now on.
  stamp_ = 0;
}

// Formats ---------------------------------------------------------------------

void stream_engine::get_format(format_record& format) const { format = format_; }

// The second argument is ignored; the rules compare the request against the engine's current
// format.
nt_status stream_engine::check_format(const format_record& requested, bool) const {
  return check_format_rules(format_, requested);
}

void stream_engine::set_format(const format_record& format) {
  // Compared before format_ is overwritten, and on_rate_changed runs after, so it already sees the
  // new rate.
  const bool rate_changed = format.rate != format_.rate;
  format_ = format;
  if (rate_changed) on_rate_changed();
}

void stream_engine::set_direct_stream_hooks(direct_stream_hooks* hooks) {
  platform::kernel::spin_lock_guard guard(lock_);
  // Swapped under the lock, the same lock the mix loops run under, so a transfer never sees the
  // hooks change partway; null restores the built-in mixer.
  direct_ = hooks ? hooks : &direct_client_mixer();
}

// Sessions ----------------------------------------------------------------------

void stream_engine::on_filter_closed(FilterContext& session) {
  // The session count drops even when the session owned no pins.
  sessions_.fetch_sub(1, std::memory_order_relaxed);
  PinStream* released = nullptr;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    // link addresses the field that holds the current entry, so the head and a middle entry unlink
    // the same way; link advances only past entries that stay.
    for (PinStream** link = &pin_streams_; *link != nullptr;) {
      PinStream* stream = *link;
      if (stream->session_id != session.session_id) {
        link = &stream->next;
        continue;
      }
      *link = stream->next;
      stream->next = released;
      released = stream;
      pin_count_.fetch_sub(1, std::memory_order_relaxed);
    }
  }
  free_pin_streams(released);
  // false limits the sweep to buffers whose session id matches the one the pins were filtered by.
  free_channel_buffers_of(session.session_id, false);
}

void stream_engine::free_channel_buffers_of(std::uint32_t session_id, bool all) {
  channel_buffer* released = nullptr;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    for (channel_buffer** link = &buffers_.first; *link != nullptr;) {
      channel_buffer* buffer = *link;
      if (!all && buffer->session_id != session_id) {
        link = &buffer->next;
        continue;
      }
      // link is not advanced after a removal, so the entry now held at link is examined next.
      buffers_.remove(link);
      buffer->next = released;
      released = buffer;
    }
  }
  free_channel_buffer_list(released);
}

void stream_engine::free_all() {
  PinStream* streams = nullptr;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    streams = pin_streams_;
    pin_streams_ = nullptr;
    // The whole list is detached at once under the lock, and the count is reset to match it.
    pin_count_.store(0, std::memory_order_relaxed);
  }
  free_pin_streams(streams);
  // With all set to true the session id is not compared, so every channel buffer is freed.
  free_channel_buffers_of(0, true);
}

// Pin streams -----------------------------------------------------------------------

PinStream* stream_engine::find_pin_stream(ks::ks_pin* pin) const {
  // A linear search by kernel pin that takes no lock; the start, stop and reformat paths call it
  // with lock_ held.
  for (PinStream* stream = pin_streams_; stream != nullptr; stream = stream->next)
    if (stream->pin == pin) return stream;
  return nullptr;
}

nt_status stream_engine::add_pin_stream(ks::ks_pin* pin, void* pin_context, const format_record& format,
                                        std::uint32_t session_id) {
  if (!device_->device_mutex_held()) return common::status_unsuccessful;
  if (check_format(format, false) != common::status_success) return common::status_invalid_parameter;
  const bool midi_output = format.kind == format_kind_midi && format.direction == format_direction_output;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    // With sharing off, any open pin or channel buffer makes a new pin busy; a MIDI output pin is
    // refused whenever anything is open, sharing or not. For example, with sharing on and one wave
    // pin open, a MIDI input pin is added but a MIDI output pin gets device busy.
    if ((pin_streams_ != nullptr || buffers_.count != 0) && (device_->device_sharing() == 0 || midi_output))
      return common::status_device_busy;
  }

  // MIDI and wave pins take separate slot counts from the device; the stream and its ring are
  // allocated outside the lock, and a ring that cannot be made frees the stream again.
  const std::uint32_t slots =
      format.kind == format_kind_midi ? device_->midi_ring_slots() : device_->wave_ring_slots();
  PinStream* stream = platform::kernel::pool_new<PinStream>(pin_stream_pool_tag, pin, pin_context, format, session_id);
  if (stream == nullptr) return common::status_insufficient_resources;
  if (!stream->ring.create(slots)) {
    platform::kernel::pool_delete(stream);
    return common::status_insufficient_resources;
  }
  // Pins are kept in the order they came, so the first AC-3 pin is the one heard.
  platform::kernel::spin_lock_guard guard(lock_);
  // The stream is appended by walking to the tail, so the walk grows with the number of open pins.
  PinStream** tail = &pin_streams_;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = stream;
  pin_count_.fetch_add(1, std::memory_order_relaxed);
  return common::status_success;
}

nt_status stream_engine::remove_pin_stream(ks::ks_pin* pin) {
  if (!device_->device_mutex_held()) return common::status_unsuccessful;
  PinStream* removed = nullptr;
  {
    platform::kernel::spin_lock_guard guard(lock_);
    // Only the first stream with this pin is unlinked; its next is cleared before it is freed
    // outside the lock.
    for (PinStream** link = &pin_streams_; *link != nullptr; link = &(*link)->next) {
      if ((*link)->pin != pin) continue;
      removed = *link;
      *link = removed->next;
      removed->next = nullptr;
      pin_count_.fetch_sub(1, std::memory_order_relaxed);
      break;
    }
  }
  if (removed == nullptr) return common::status_unsuccessful;
  platform::kernel::pool_delete(removed);
  return common::status_success;
}

nt_status stream_engine::start_pin_stream(ks::ks_pin* pin) {
  if (!device_->device_mutex_held()) return common::status_unsuccessful;
  // The clock is read before the spin lock is taken; both byte counters are zeroed so that pin and
  // engine progress count from the same start time.
  const std::int64_t now = platform::the_clock().now();
  platform::kernel::spin_lock_guard guard(lock_);
  PinStream* stream = find_pin_stream(pin);
  if (stream == nullptr) return common::status_unsuccessful;
  stream->pin_bytes = 0;
  stream->engine_bytes = 0;
  stream->start_time = now;
  stream->running = true;
  return common::status_success;
}

nt_status stream_engine::stop_pin_stream(ks::ks_pin* pin) {
  // Stop clears only running; the ring's frames and counters stay as they are.
  platform::kernel::spin_lock_guard guard(lock_);
  PinStream* stream = find_pin_stream(pin);
  if (stream == nullptr) return common::status_unsuccessful;
  stream->running = false;
  return common::status_success;
}

nt_status stream_engine::change_pin_stream_format(ks::ks_pin* pin, const format_record& format) {
  if (!device_->device_mutex_held()) return common::status_unsuccessful;
  if (check_format(format, false) != common::status_success) return common::status_invalid_parameter;
  platform::kernel::spin_lock_guard guard(lock_);
  PinStream* stream = find_pin_stream(pin);
  if (stream == nullptr) return common::status_unsuccessful;
  // A running pin keeps its format; the ring is cleared because its frames are in the old format,
  // and mix_channel restarts at the first channel.
  if (stream->running) return common::status_invalid_device_state;
  stream->format = format;
  stream->ring.clear();
  stream->mix_channel = 0;
  return common::status_success;
}

// Start time ----------------------------------------------------------------------------

void stream_engine::set_start_time(std::int64_t time) {
  // Only one start time is pending at a time: a second set before take overwrites the first.
  next_start_time_ = time;
  has_start_time_ = true;
}

bool stream_engine::take_start_time(std::int64_t& time) {
  // take hands the time out once and then answers false until the next set.
  if (!has_start_time_) return false;
  time = next_start_time_;
  has_start_time_ = false;
  return true;
}

}  // namespace usb
