/*
 * Checks that the opaque pointer is an audio device by its stamp, then that it is the USB kind,
 * before handing the bytes to that device's sysex send.
 */
#include "usb/sysex_export.h"

#include "usb/usb_audio_device.h"

extern "C" common::nt_status iUsbDevice_send_sysex_data(void* device, const std::uint8_t* bytes,
                                                        std::uint32_t length) {
  auto* object = static_cast<usb::AudioDevice*>(device);
  if (object == nullptr || object->stamp() != usb::audio_device_stamp) return common::status_invalid_parameter;
  if (bytes == nullptr && length != 0) return common::status_invalid_parameter;
  auto* usb_device = dynamic_cast<usb::UsbAudioDevice*>(object);
  if (usb_device == nullptr) return common::status_invalid_parameter;
  return usb_device->send_sysex(bytes, length);
}
