// Making and freeing device objects.

#include <new>
#include <string_view>

#include "ruaudapi/ruaudapi.h"

// The first nine characters of the id choose the class, so "RURU-USBD..." gives a USB object. A
// null id, a shorter id or any other prefix gives the base class. The result is null when
// allocation fails.
iAudioDevice* create_audio_device_impl(const char* hardware_id) {
  const std::string_view id = hardware_id != nullptr ? std::string_view(hardware_id) : std::string_view();
  const std::string_view prefix = id.substr(0, 9);
  if (prefix == "RURU-1394") return create_1394_audio_device();
  if (prefix == "RURU-USBD") return create_usb_audio_device();
  return create_audio_device();
}

iAudioDevice* create_audio_device() { return new (std::nothrow) iAudioDevice(); }

iUSBAudioDevice* create_usb_audio_device() { return new (std::nothrow) iUSBAudioDevice(); }

i1394AudioDevice* create_1394_audio_device() { return new (std::nothrow) i1394AudioDevice(); }

// The object is deleted through the base pointer, whatever class made it.
void destroy_audio_device(iAudioDevice* device) { delete device; }

// Both arguments are ignored; the call does nothing.
void ruapi_set_trace_level(int, const char*) {}
