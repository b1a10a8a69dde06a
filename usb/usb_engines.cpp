// The USB device's engines: made or found again from the descriptor parse,
// handed their pipes, started in creation order, and reported in the
// streaming status.

#include <cstring>
#include <memory>

#include "usb/usb_audio_device.h"

namespace usb {
namespace {

namespace pu = platform::usb;

constexpr std::int64_t frames_ahead = 100;  // streaming begins 100 frames after the frame read
constexpr std::int64_t frame_time = 10000;  // one frame in 100-ns units
// Starts at a fresh frame after a start whose frame had passed.
constexpr int start_attempts = 3;

// The bus object lives as long as its device is attached; engines share it
// without owning it.
std::shared_ptr<pu::usb_bus_device> unowned(pu::usb_bus_device* bus) {
  return std::shared_ptr<pu::usb_bus_device>(std::shared_ptr<void>(), bus);
}

}  // namespace

void UsbAudioDevice::update_engines() {
  for (const audio_stream& stream : parsed_.streams) {
    const isoch_endpoint endpoint{stream.interface_number, stream.alternate_setting, stream.endpoint_address,
                                  stream.frequency_control};
    std::shared_ptr<stream_engine> found;
    for (const auto& engine : engines()) {
      auto* isoch = dynamic_cast<IsochAudioEngine*>(engine.get());
      if (isoch && isoch->endpoint().interface_number == endpoint.interface_number &&
          isoch->endpoint().address == endpoint.address)
        found = engine;
    }
    if (found) {
      static_cast<IsochAudioEngine&>(*found).reconfigure(stream.wire, endpoint);
      refresh_filter_ranges(*found);
      found->stale = false;
      continue;
    }
    auto engine = std::make_shared<IsochAudioEngine>(&services_, unowned(bus()), stream.wire, endpoint);
    add_engine(engine);
  }
  update_midi_and_hid_engines();
  for (const auto& engine : std::vector<std::shared_ptr<stream_engine>>(engines()))
    if (!engine->stale && engine->factory == 0 && engine->engine_kind() != engine_kind_hid) create_filter(engine);
}

void UsbAudioDevice::hand_out_pipes(const pu::usbd_interface_information& pipes) {
  for (const auto& engine : engines()) {
    auto* isoch = dynamic_cast<IsochAudioEngine*>(engine.get());
    if (!isoch || engine->stale || isoch->endpoint().interface_number != pipes.interface_number ||
        isoch->endpoint().alternate_setting != pipes.alternate_setting)
      continue;
    for (std::uint32_t i = 0; i < pipes.number_of_pipes && i < pipes.pipes.size(); ++i)
      if (pipes.pipes[i].endpoint_address == isoch->endpoint().address) isoch->set_pipe(pipes.pipes[i]);
  }
  hand_out_midi_and_hid_pipes(pipes);
}

// In creation order (the list is newest first), together at one frame a
// little ahead of the bus's. The frame is read once every engine has made
// its transfers, so only their submission lies between the read and the
// bus taking the first of them. A machine slow enough to let that frame
// pass even so would leave the device silent: the engines started are
// stopped and all start again at a fresh frame, a few times at most, then
// the start fails. Any other failed start leaves the engines started
// before it running; the next stop ends them.
nt_status UsbAudioDevice::start_engines() {
  std::vector<std::shared_ptr<stream_engine>> running;
  for (auto it = engines().rbegin(); it != engines().rend(); ++it)
    if (!(*it)->stale) running.push_back(*it);
  for (const auto& engine : running) {
    if (live_.get(usb_param_need_reset_pipe) != 0) engine->reset_pipe();
    if (engine->set_sampling_frequency(engine->current_rate()) != common::status_success)
      return common::status_unsuccessful;
  }
  nt_status status = common::status_success;
  for (int attempt = 0; attempt < start_attempts; ++attempt) {
    std::size_t prepared = 0;
    for (; prepared < running.size(); ++prepared) {
      status = running[prepared]->prepare_start();
      if (status != common::status_success) break;
    }
    if (prepared < running.size()) return status;
    // Read after the class requests, which take bus frames of their own.
    start_time_ = (static_cast<std::int64_t>(io_.get_frame_number()) + frames_ahead) * frame_time;
    for (const auto& engine : running) engine->set_start_time(start_time_);
    std::size_t started = 0;
    for (; started < running.size(); ++started) {
      status = running[started]->submit_start();
      if (status != common::status_success) break;
    }
    if (started == running.size()) return common::status_success;
    const auto* isoch = dynamic_cast<const IsochAudioEngine*>(running[started].get());
    if (isoch == nullptr || !isoch->missed_start_frame()) return status;
    // Those not yet submitted hold their prepared transfers.
    for (const auto& engine : running) engine->stop();
  }
  return status;
}

nt_status UsbAudioDevice::get_streaming_status(common::streaming_status_t& status) {
  std::memset(&status, 0, sizeof status);
  std::uint32_t index = 0;
  for (const auto& engine : engines()) {
    if (index >= std::size(status.entries)) break;
    if (auto* isoch = dynamic_cast<IsochAudioEngine*>(engine.get())) {
      isoch->fill_streaming_status(status.entries[index], index);
      ++index;
    }
  }
  return common::status_success;
}

}  // namespace usb
