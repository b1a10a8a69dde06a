#pragma once
// The USB device: what the driver's one concrete device answers above its
// bus traffic. It routes the USB-only requests (in-driver client query, USB
// information, vendor requests), keeps the live device parameters and the
// status block, stores "def_sr" as the rate of the next start, names the
// device after its product string when "custom_name" is missing, runs the
// start and stop of each reset stage and deletes the engines a parse left
// stale. The bus side (descriptors, configuration, streaming) comes from
// the hooks below; the in-driver client's life from usb_device_client.cpp.
//
// Threads and locks: as AudioDevice; every operation here runs under the
// device mutex, except that the live parameters are plain 32-bit values
// that the streaming paths read without a lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "platform/usb/usb_bus.h"
#include "usb/audio_device.h"
#include "usb/deferred_queue.h"
#include "usb/descriptor_parse.h"
#include "usb/device_message_sink.h"
#include "usb/device_groups.h"
#include "usb/direct_stream_worker.h"
#include "usb/engine_device_services.h"
#include "usb/in_driver_client.h"
#include "usb/isoch_audio_engine.h"
#include "usb/notification_queue.h"
#include "usb/parameter_tables.h"
#include "usb/urb_channel.h"
#include "usb/usb_midi_endpoint.h"
#include "usb/vendor_request.h"

namespace usb {

// The rate a device without "def_sr" runs at.
inline constexpr std::uint32_t default_stream_rate = 44100;

class UsbAudioDevice : public AudioDevice {
 public:
  UsbAudioDevice();
  ~UsbAudioDevice() override;

  void load_parameters(std::uint32_t mask) override;
  // Reads the device descriptor and strings, accepts only the supported
  // interface, reads configuration 0 whole and selects it.
  nt_status hardware_init() override;
  // Streaming stops, the engines go and no configuration is selected.
  void hardware_release() override;
  // Frames at the rate bit: granularity 1, minimum 1 ms, maximum 40 ms,
  // preferred 10 ms.
  nt_status get_buffer_limits(std::uint32_t rate_bit, std::uint32_t& minimum, std::uint32_t& maximum,
                              std::uint32_t& preferred, std::uint32_t& granularity) override;
  nt_status get_latencies(common::latency_info_t& latencies) override;
  void purge_engines() override;
  void get_device_info(const stream_engine& engine, common::device_info& info) override;
  // USB bus, flags 6; the device has no source for the firmware fields.
  nt_status get_device_info_ex(common::device_info_ex& info) override;
  // "custom_name", else the product string, else "ViRIV"; always succeeds.
  nt_status get_device_name(char16_t (&name)[64]) override;
  std::uint32_t get_mute_wdm() override { return live_.get(usb_param_mute_wdm); }
  std::uint32_t get_mute_asio() override { return live_.get(usb_param_mute_asio); }

  nt_status set_device_parameter(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                                 std::uint32_t length) override;
  nt_status get_parameter_descriptor(std::uint32_t kind, std::uint32_t index,
                                     common::ru_param_descriptor& descriptor) override;
  nt_status set_direct_buffer_size(std::int32_t frames, std::int32_t rate, std::uint32_t flag) override;

  nt_status vendor_request_dispatch(FilterContext& session, stream_engine& engine, const std::uint8_t* payload,
                                    std::uint8_t* output, std::uint32_t payload_length, std::uint32_t output_length,
                                    std::uint32_t& returned) override;
  nt_status get_group_status(std::uint32_t token, std::uint32_t count, common::device_status_t* entries,
                             std::uint32_t& written) override;
  // Stores "def_sr": status_reset_needed, the rate runs from the next start.
  nt_status set_samplerate(stream_engine& engine, std::uint32_t rate_hz) override;

  // First start: parameters, hardware, streaming. Reset stage 3: parameters
  // and streaming only.
  nt_status start() override;
  // Outside a reset the hardware is released; stage 2 stops streaming only;
  // stage 1 does nothing.
  void stop() override;
  void set_power(std::uint32_t new_state, std::uint32_t old_state) override;

  // Adds the in-driver client query and the USB information request.
  nt_status control_dispatch(FilterContext& session, stream_engine& engine, std::uint32_t code,
                             const std::uint8_t* payload, std::uint8_t* output, std::uint32_t payload_length,
                             std::uint32_t output_length, std::uint32_t& returned) override;

  const usb_param_values& live_parameters() const { return live_; }
  // The bus the device is on; the class device's physical device unless a
  // test gives one.
  void set_bus(platform::usb::usb_bus_device* bus) { bus_ = bus; }
  urb_channel& io() { return io_; }
  // What the last descriptor parse found (device mutex).
  const configuration_parse& parsed_configuration() const { return parsed_; }
  // The start time of the last start of streaming, in 100-ns units.
  std::int64_t stream_start_time() const { return start_time_; }
  // What the device's engines ask of it.
  engine_device_services& engine_services() { return services_; }
  // The direct-stream requests' worker, with the device's client blocks.
  direct_stream_worker& direct_streams() { return direct_streams_; }
  // Every isochronous engine fills the next entry, newest first, at most ten.
  nt_status get_streaming_status(common::streaming_status_t& status) override;
  // The rate the next start of streaming runs at: "def_sr", else 44100.
  std::uint32_t configured_rate();
  // The in-driver device client; null while there is none.
  in_driver_client* device_client() const { return client_view_.load(std::memory_order_acquire); }

  // USB-MIDI and HID (usb_midi_hid_engines.cpp). The device's USB-MIDI
  // endpoints (device mutex).
  const std::vector<std::shared_ptr<UsbMidiEndpoint>>& midi_endpoints() const { return midi_endpoints_; }
  // Queues system-exclusive bytes for the first MIDI output endpoint; any
  // level up to dispatch (ring lock only).
  nt_status send_sysex(const std::uint8_t* bytes, std::uint32_t length);
  // Where messages from the interface go: the sessions' queues, or the
  // given sink while it is set (tests).
  void set_message_sink(device_message_sink* sink);

 protected:
  // Bus side. start_streaming parses the descriptors again (marking engines
  // that are no longer found stale), selects the streaming alternate
  // settings and starts every engine at configured_rate(); stop_streaming
  // stops them and keeps them, back on alternate setting 0 unless the
  // device is gone.
  virtual nt_status start_streaming();
  virtual void stop_streaming();
  // The walk over configuration 0 into the interface table.
  nt_status parse_descriptors();
  // Alternate setting 0, then the table's, on every entry from the second.
  nt_status select_streaming_alternates();
  // Whether the in-driver device client exists.
  virtual bool has_device_client() const { return device_client() != nullptr; }
  // The client's part of a start: made at the first start unless
  // "disable_rukrnlap" is set, then configured; and its events.
  void create_device_client();
  void configure_device_client();
  void send_client_event(std::uint32_t event);
  void on_power_event(std::uint32_t event) override { send_client_event(event); }

  // What the device descriptor and its strings told at hardware init.
  void set_usb_identity(const common::device_info_usb& descriptor, std::u16string_view manufacturer,
                        std::u16string_view product, std::u16string_view serial);
  std::u16string_view product_string() const { return product_; }

  std::span<const ParamTableEntry> device_parameter_defaults() const override { return usb_device_param_table(); }
  std::span<const ParamTableEntry> driver_parameter_defaults() const override { return driver_param_table(); }

  // Read by the vendor status request; this device keeps it zero.
  std::uint32_t status_block_[device_status_words] = {};

 private:
  class device_services : public engine_device_services {
   public:
    explicit device_services(UsbAudioDevice& owner) : owner_(owner) {}
    bool device_mutex_held() const override { return owner_.device_mutex().held_by_me(); }
    DeferredQueue* deferred_queue() override { return &owner_.queue_; }
    in_driver_client_hooks* device_client() override { return owner_.device_client(); }
    urb_channel* io() override { return &owner_.io_; }
    const usb_param_values& live_parameters() const override { return owner_.live_; }
    void broadcast_device_message(const std::uint8_t* bytes, std::uint32_t length) override {
      owner_.session_queues().broadcast(bytes, length);
    }

   private:
    UsbAudioDevice& owner_;
  };

  platform::usb::usb_bus_device* bus();
  parse_options current_parse_options();
  // Engines from the parse: found again and updated, or made.
  void update_engines();
  // Copies the selected pipes into the engines of the alternate setting.
  void hand_out_pipes(const platform::usb::usbd_interface_information& pipes);
  nt_status start_engines();
  // MIDI endpoints with their engines and HID engines from the parse.
  void update_midi_and_hid_engines();
  void hand_out_midi_and_hid_pipes(const platform::usb::usbd_interface_information& pipes);
  void forget_midi_and_hid_pipes();
  void release_midi_endpoints();

  // The vendor send's way into the ring.
  class sysex_sender : public sysex_output {
   public:
    explicit sysex_sender(UsbAudioDevice& owner) : owner_(owner) {}
    nt_status send(const std::uint8_t* bytes, std::uint32_t length) override { return owner_.send_sysex(bytes, length); }

   private:
    UsbAudioDevice& owner_;
  };
  // Messages from the interface: into the sessions' queues and the
  // in-driver client, or to the sink a test gives.
  class message_router : public device_message_sink {
   public:
    explicit message_router(UsbAudioDevice& owner) : owner_(owner) {}
    void broadcast(const std::uint8_t* bytes, std::uint32_t length) override;
    void client_sysex_input(const std::uint8_t* bytes, std::uint32_t length) override;
    std::atomic<device_message_sink*> given{nullptr};

   private:
    UsbAudioDevice& owner_;
  };

  usb_param_values live_{usb_device_param_table()};
  platform::usb::usb_bus_device* bus_ = nullptr;
  urb_channel io_;
  std::uint8_t device_descriptor_[18] = {};
  std::vector<std::uint8_t> configuration_;
  configuration_parse parsed_;
  std::int64_t start_time_ = 0;
  DeferredQueue queue_{&IsochAudioEngine::run_queued, &IsochAudioEngine::drop_queued};
  device_services services_{*this};
  std::vector<std::shared_ptr<UsbMidiEndpoint>> midi_endpoints_;
  // The first MIDI output endpoint, for senders at any level up to dispatch.
  platform::kernel::spin_lock sysex_target_lock_{platform::kernel::lock_class::ring_lock};
  std::shared_ptr<UsbMidiEndpoint> sysex_target_;
  sysex_sender sysex_sender_{*this};
  message_router messages_{*this};
  direct_stream_worker direct_streams_{*this};
  // Made at the first start (device mutex); freed by the destructor once
  // the completion work item has ended. The hooks read the view.
  std::unique_ptr<in_driver_client> client_;
  std::atomic<in_driver_client*> client_view_{nullptr};
  common::device_info_usb usb_identity_{};
  std::u16string manufacturer_, product_, serial_;
  notification_queue_factory notification_queues_;
  // Last, so that the device leaves its groups before anything else goes.
  device_group_member group_member_{*this};
};

}  // namespace usb
