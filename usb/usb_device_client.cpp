// The USB device's side of its in-driver client: creation at the first
// start, configuration at every start, and the events.

#include "common/package_constants.h"
#include "usb/usb_audio_device.h"

namespace usb {

// A device started again after a stop keeps the client it has.
void UsbAudioDevice::create_device_client() {
  if (client_ || live_.get(usb_param_disable_rukrnlap) != 0) return;
  std::unique_ptr<in_driver_client> client = make_in_driver_client(*this);
  if (!client || client->init(common::driver_id_string) != common::status_success) return;
  client_ = std::move(client);
  client_view_.store(client_.get(), std::memory_order_release);
}

void UsbAudioDevice::configure_device_client() {
  in_driver_client* client = device_client();
  if (!client) return;
  client->configure(client_config_max_descriptors, live_.get(usb_param_max_descriptors));
  client->configure(client_config_packets_per_transfer, live_.get(usb_param_isoch_packets_per_descriptor));
  client->configure(client_config_identity_request, client_identity_universal);
}

void UsbAudioDevice::send_client_event(std::uint32_t event) {
  if (in_driver_client* client = device_client()) client->on_event(event);
}

}  // namespace usb
