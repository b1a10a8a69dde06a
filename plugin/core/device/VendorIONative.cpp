/*
 * Runs the system-exclusive link to the interface. open loads a channel table, creates a session
 * whose callback carries this object, records the driver and firmware texts, and sends the
 * identity request. The library then calls receiveCallback on its own thread; receiveQueued drains
 * the queue under the device lock and hands each message, oldest first, to handleMessage.
 * handleMessage parses it into a copy of the state, stores the copy, and tells the hub listener or
 * the calibration listener. Sends go out under the small lock alone, and close pulls the session
 * out under both locks before destroying it.
 */
#include "plugin/core/device/VendorIONative.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "plugin/core/device/VendorUnits.h"

namespace VendorIO {

// The default loader is loadSystemSysexChannelApi, called again on each open, so a library
// installed after start-up is found at the next open.
VendorIONative::VendorIONative(ListnerVendorIO* listenerToTell)
    : VendorIONative(listenerToTell, loadSystemSysexChannelApi) {}

VendorIONative::VendorIONative(ListnerVendorIO* listenerToTell, ChannelLoader channelLoader)
    : listener(listenerToTell), loader(std::move(channelLoader)) {}

// Closing here ends the session whose callback holds this object's address.
VendorIONative::~VendorIONative() { close(); }

// Returns false when already open, when the loader is missing or yields an incomplete table, or
// when creating the session fails. It holds the device lock throughout, so a callback cannot
// handle a reply before the channel is stored.
bool VendorIONative::open() {
  std::lock_guard<std::mutex> device(deviceLock);
  if (isOpen()) return false;
  SysexChannelApi found = loader ? loader() : SysexChannelApi{};
  if (!found.complete()) return false;
  // The link's own address travels as the callback's user value and comes back in receiveCallback.
  vsapi_session* handle = found.create(&VendorIONative::receiveCallback, reinterpret_cast<std::uintptr_t>(this));
  if (handle == nullptr) return false;

  char driver[64] = {};
  // A failed query leaves the driver text all zero.
  if (found.getInfo(handle, zovozuz_info_framework_version, driver) != kChannelOk) std::memset(driver, 0, sizeof driver);
  // Terminates the text even when the library filled all 64 bytes.
  driver[sizeof driver - 1] = 0;
  char firmware[64] = {};
  std::uint16_t release = 0;
  // Without a release number the firmware text stays empty.
  if (found.getInfo(handle, zovozuz_info_device_release, &release) == kChannelOk)
    firmwareTextFromRelease(release, firmware);
  {
    // Handle, table, state and texts are stored together, so a reader never sees a session with
    // the previous open's texts. The state returns to all zero, which leaves the model
    // unidentified until the identity reply.
    std::lock_guard<std::mutex> small(smallLock);
    channel = handle;
    api = std::move(found);
    state = {};
    std::memcpy(driverVersion, driver, sizeof driver);
    std::memcpy(firmwareVersion, firmware, sizeof firmware);
  }
  // Sent after the small lock is released, since send takes that lock itself and std::mutex is not
  // recursive.
  sendIdentityRequest();
  return true;
}

// A second call finds no handle and does nothing, so the destructor may follow an explicit close.
void VendorIONative::close() {
  vsapi_session* handle = nullptr;
  SysexChannelApi closing;
  {
    std::lock_guard<std::mutex> device(deviceLock);
    // Taken in the same order as open and receiveQueued (device, then small), so the three cannot
    // deadlock one another.
    std::lock_guard<std::mutex> small(smallLock);
    handle = std::exchange(channel, nullptr);
    // The table moves to a local, so its library handle keeps the library loaded until destroy has
    // returned.
    closing = std::exchange(api, SysexChannelApi{});
  }
  // Waits for a callback in progress; no lock of ours is held.
  if (handle != nullptr) closing.destroy(handle);
}

bool VendorIONative::isOpen() const {
  std::lock_guard<std::mutex> small(smallLock);
  return channel != nullptr;
}

// Read under the small lock and released before send takes it again.
std::uint8_t VendorIONative::modelByte() const {
  std::lock_guard<std::mutex> small(smallLock);
  return VendorUnits::modelByteFromLinkModel(state.model);
}

// Dropped without error while the channel is closed; the channel's answer is not looked at.
void VendorIONative::send(std::vector<std::uint8_t> message) {
  std::lock_guard<std::mutex> small(smallLock);
  if (channel == nullptr) return;
  api.send(channel, static_cast<int>(message.size()), message.data());
}

// Two short holds of the small lock in a row (modelByte, then send), never nested.
void VendorIONative::sendCommand(std::uint8_t command) { send(makerMessage(modelByte(), command)); }

void VendorIONative::sendIdentityRequest() { send(identityRequest()); }
void VendorIONative::requestDeviceStatus() { sendCommand(kStatusRequest); }
void VendorIONative::setLed(int indexAndState) { send(ledMessage(modelByte(), indexAndState)); }
void VendorIONative::sendCalibrationStart() { sendCommand(kCalibrationStart); }
void VendorIONative::sendCalibrationStep1() { sendCommand(kCalibrationStep1); }
void VendorIONative::sendCalibrationStep2() { sendCommand(kCalibrationStep2); }
void VendorIONative::sendCalibrationEnd() { sendCommand(kCalibrationEnd); }

// handleMessage reads this pointer while receiveQueued holds the device lock, so once null is set
// the old listener is called no more.
void VendorIONative::setCalibrationListener(ListnerVendorIOCalibration* newListener) {
  // Under the device lock: clearing waits for a call in progress.
  std::lock_guard<std::mutex> device(deviceLock);
  calibrationListener = newListener;
}

VendorDeviceState VendorIONative::deviceState() const {
  std::lock_guard<std::mutex> small(smallLock);
  return state;
}

// Copies all 64 bytes; open stored the driver text zero-terminated.
void VendorIONative::driverText(char (&text)[64]) const {
  std::lock_guard<std::mutex> small(smallLock);
  std::memcpy(text, driverVersion, sizeof text);
}

void VendorIONative::firmwareText(char (&text)[64]) const {
  std::lock_guard<std::mutex> small(smallLock);
  std::memcpy(text, firmwareVersion, sizeof text);
}

// `user` is the address open handed to create.
void VendorIONative::receiveCallback(vsapi_session*, std::uintptr_t user) {
  reinterpret_cast<VendorIONative*>(user)->receiveQueued();
}

// The device lock is held through the drain and all listener calls, so close, open and
// setCalibrationListener wait for it to finish.
void VendorIONative::receiveQueued() {
  std::lock_guard<std::mutex> device(deviceLock);
  vsapi_session* handle = nullptr;
  decltype(&ZOVOZUZ_recv_sysex) receive = nullptr;
  {
    std::lock_guard<std::mutex> small(smallLock);
    handle = channel;
    // Copies the receive entry point so the reads run without the small lock, and sends from other
    // threads are not held up meanwhile.
    receive = api.receive;
  }
  // The handle stays valid: only close takes it out, under the device lock.
  if (handle == nullptr) return;
  const auto messages = readQueued(handle, receive);
  // The queue hands out the newest message first, and one drain only what
  // was queued when it began: what comes meanwhile wakes us again.
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) handleMessage(*message);
}

// Collects each queued message that fits 128 bytes and stops at the first answer that is neither a
// message nor "too small".
std::vector<std::vector<std::uint8_t>> VendorIONative::readQueued(vsapi_session* handle,
                                                                  decltype(&ZOVOZUZ_recv_sysex) receive) {
  std::vector<std::vector<std::uint8_t>> messages;
  for (;;) {
    std::uint8_t buffer[kReadBuffer];
    int length = kReadBuffer;
    const int answer = receive(handle, &length, buffer);
    if (answer == kChannelOk) {
      // The reported length is clamped to 0..128, so the copy stays within the buffer.
      messages.emplace_back(buffer, buffer + std::clamp(length, 0, kReadBuffer));
      continue;
    }
    // A longer message (or an HID report) stays queued until it is taken:
    // take it once with room for the longest the kernel assembles and drop
    // it, since no message of ours is that long. Anything else ends the
    // reading: nothing queued, or the channel failing (interface removed).
    if (answer != kChannelTooSmall) break;
    // The oversized message is read and thrown away; if that read fails too, reading stops.
    std::vector<std::uint8_t> oversized(kLargestQueued);
    int oversizedLength = kLargestQueued;
    if (receive(handle, &oversizedLength, oversized.data()) != kChannelOk) break;
  }
  return messages;
}

// Runs under the device lock on the callback thread. The state is copied out, parsed without any
// lock, and written back only for a recognised message. No other write can fall in between, since
// open, the only other writer, also holds the device lock.
void VendorIONative::handleMessage(std::span<const std::uint8_t> message) {
  VendorDeviceState updated = deviceState();
  const ParsedMessage parsed = parseVendorMessage(message, updated);
  if (parsed.action == ParsedMessage::ignored) return;
  {
    std::lock_guard<std::mutex> small(smallLock);
    state = updated;
  }
  // Set by an identity reply or a version report; the status request is sent before the listener
  // is told.
  if (parsed.requestStatus) requestDeviceStatus();
  switch (parsed.action) {
    case ParsedMessage::deviceEvent:
      // With no listener the event is dropped, though the state change was already stored.
      if (listener == nullptr) return;
      // The event is written first because the listener reads it from this field inside
      // onDeviceEvent.
      listener->event = parsed.event;
      listener->onDeviceEvent();
      return;
    case ParsedMessage::identified:
      if (listener != nullptr) listener->onDeviceIdentified();
      return;
    case ParsedMessage::calibrationStepDone:
      if (calibrationListener != nullptr) calibrationListener->onCalibrationStepDone();
      return;
    case ParsedMessage::calibrationSuccess:
      if (calibrationListener != nullptr) calibrationListener->onCalibrationSuccess();
      return;
    case ParsedMessage::calibrationFailure:
      if (calibrationListener != nullptr) calibrationListener->onCalibrationFailure();
      return;
    case ParsedMessage::ignored:
      return;
  }
}

}  // namespace VendorIO
