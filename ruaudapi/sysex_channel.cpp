// The system-exclusive channel's entry points: create, the notification
// thread, destroy, and the calls that go to the channel's device.

#include "ruaudapi/sysex_channel.h"

#include <cstring>
#include <new>

#include "common/package_constants.h"
#include "platform/core/process.h"
#include "platform/core/status.h"
#include "platform/objects/objects.h"

namespace {

using ruaudapi::channel_stamp;

// Valid only while the stamp holds channel_stamp: create sets it once the channel is complete, and
// tear_down and a failed create clear it before delete.
bool channel_valid(const vsapi_session& channel) { return channel.stamp.load() == channel_stamp; }

// Runs on the channel's own thread, calling the user callback with the handle and its user value
// on each wake of the event until stop is set or the stamp is cleared.
void notification_thread(vsapi_session* channel) {
  while (channel->stop.load() == 0 && channel_valid(*channel)) {
    const std::uint32_t woke = platform::objects::wait_one(channel->event, platform::infinite_ms);
    if (woke == platform::wait_failed) break;  // never spin on a broken event
    // stop is checked again after the wake because tear_down signals this same event only to end
    // the wait.
    if (woke == platform::wait_signalled_0 && channel->stop.load() == 0 && channel->callback != nullptr) {
      channel->callback(channel, channel->user);
    }
  }
}

void free_device(iUSBAudioDevice* device) {
  device->close();
  destroy_audio_device(device);
}

// Ends a running channel that no call holds: its thread, its event, its
// device, then the record.
void tear_down(vsapi_session* channel) {
  // stop is set before the event is signalled so the woken thread leaves its loop; the event is
  // closed only after the thread has ended and can no longer wait on it.
  channel->stop.store(1);
  channel->device->unregister_notification();
  platform::objects::set_event(channel->event);
  channel->thread.wait_for_end(platform::infinite_ms);
  platform::close_handle(channel->event);
  free_device(channel->device);
  channel->stamp.store(0);
  delete channel;
}

}  // namespace

extern "C" vsapi_session* ZOVOZUZ_create(ZOVOZUZ_callback callback, std::uintptr_t user) {
  auto* channel = new (std::nothrow) vsapi_session;
  if (channel == nullptr) return nullptr;
  channel->callback = callback;
  channel->user = user;

  device_enum_t first{};
  int count = 1;
  char filter[] = "*";
  // count starts at 1 and the first match lands in first; a failing call or a count below 1 ends
  // create with nullptr.
  if (enum_compatible_devices(common::client_id_string, filter, &first, &count, -1) != 0 || count < 1) {
    delete channel;
    return nullptr;
  }
  // Each failure from here undoes, in reverse, what the earlier steps acquired.
  iUSBAudioDevice* device = create_usb_audio_device();
  if (device == nullptr || device->open(first.device_path, common::client_id_string, nullptr) != 0) {
    if (device != nullptr) destroy_audio_device(device);
    delete channel;
    return nullptr;
  }
  platform::handle event = platform::null_handle;
  if (platform::objects::create_event("", platform::objects::event_reset::automatic, false, event) !=
      platform::status_success) {
    free_device(device);
    delete channel;
    return nullptr;
  }
  if (device->register_notification(reinterpret_cast<void*>(static_cast<std::uintptr_t>(event)), 0) != 0) {
    platform::close_handle(event);
    free_device(device);
    delete channel;
    return nullptr;
  }
  channel->event = event;
  channel->device = device;
  channel->stamp.store(channel_stamp);
  // Live before its thread runs: the first wake's callback reads through it.
  const bool live = ruaudapi::add_live_channel(channel);
  // If the thread cannot start, the channel is retired first so no call still holds it, then
  // unwound like tear_down.
  if (!live || !channel->thread.start("sysex channel", [channel] { notification_thread(channel); })) {
    if (live) ruaudapi::retire_live_channel(channel);
    device->unregister_notification();
    platform::close_handle(event);
    free_device(device);
    channel->stamp.store(0);
    delete channel;
    return nullptr;
  }
  channel->thread_id = channel->thread.id();
  return channel;
}

extern "C" void ZOVOZUZ_destroy(vsapi_session* handle) {
  // retire_live_channel finds the handle by address and waits out the calls holding it, so the
  // stamp is read only for a handle that was live; an unknown or repeated handle returns without
  // being touched.
  if (!ruaudapi::retire_live_channel(handle) || !channel_valid(*handle)) return;
  tear_down(handle);
}

extern "C" int ZOVOZUZ_send_sysex(vsapi_session* handle, int length, unsigned char* bytes) {
  ruaudapi::held_channel channel(handle);
  // held_channel keeps the channel from being retired until this call returns.
  if (channel.get() == nullptr || !channel_valid(*channel.get())) return ruapi_error_already_open;
  return channel.get()->device->send_sysex(length, bytes);
}

extern "C" int ZOVOZUZ_recv_sysex(vsapi_session* handle, int* length, unsigned char* bytes) {
  ruaudapi::held_channel channel(handle);
  if (channel.get() == nullptr || !channel_valid(*channel.get())) return ruapi_error_already_open;
  return channel.get()->device->recv_sysex(length, bytes);
}

extern "C" int ZOVOZUZ_get_info(vsapi_session* handle, int type, void* out) {
  ruaudapi::held_channel channel(handle);
  if (channel.get() == nullptr || !channel_valid(*channel.get())) return ruapi_error_already_open;
  iUSBAudioDevice& device = *channel.get()->device;
  // The type is checked before out, so an unknown type with a null out reports the
  // invalid-parameter code.
  if (type != zovozuz_info_framework_version && type != zovozuz_info_device_release) {
    return ruapi_error_invalid_parameter;
  }
  if (out == nullptr) return ruapi_error_null_argument;
  if (type == zovozuz_info_framework_version) {
    driver_info info{};
    const int result = device.get_driver_info(&info);
    // out needs room for all of framework_version; nothing is written when the driver call fails.
    if (result == 0) std::memcpy(out, info.framework_version, sizeof info.framework_version);
    return result;
  }
  device_info_usb info{};
  const int result = device.get_info(&info);
  if (result == 0) std::memcpy(out, &info.device_release, sizeof info.device_release);
  return result;
}
