#pragma once
// The device API library (ylm9p3ap): finds the package's device interfaces,
// opens them, sends every private request, reads and writes driver and
// device parameters, coordinates device resets across processes and moves
// system-exclusive messages; for FireWire devices of the framework, AV/C
// commands and bus transactions. Every operation answers an integer code (0 for
// success, else a Win32 error code; see ruapi_error_*); nothing is thrown.

#include <cstddef>
#include <cstdint>

#include "common/records.h"

#if defined(__GNUC__)
#define RUAUDAPI_EXPORT __attribute__((visibility("default")))
#else
#define RUAUDAPI_EXPORT
#endif

// The private records, as the library's callers name them.
using device_info = common::device_info;
using device_info_ex = common::device_info_ex;
using device_info_usb = common::device_info_usb;
using device_info_1394 = common::device_info_1394;
using driver_info = common::driver_info;
using clock_status_t = common::clock_status_t;
using latency_info_t = common::latency_info_t;
using channel_info_t = common::channel_info_t;
using streaming_status_t = common::streaming_status_t;
using device_status_t = common::device_status_t;
using ru_param_descriptor = common::ru_param_descriptor;

// Codes the library answers besides those the kernel's statuses become.
inline constexpr int ruapi_ok = 0;
inline constexpr int ruapi_error_already_open = 6;
inline constexpr int ruapi_error_no_memory = 8;
inline constexpr int ruapi_error_no_device_list = 10;
inline constexpr int ruapi_error_general_failure = 31;
inline constexpr int ruapi_error_not_supported = 50;
inline constexpr int ruapi_error_invalid_parameter = 87;
inline constexpr int ruapi_error_cannot_open = 110;
inline constexpr int ruapi_error_too_small = 122;
inline constexpr int ruapi_error_null_argument = 160;
inline constexpr int ruapi_error_reset_mutex_timeout = 167;
inline constexpr int ruapi_error_busy = 170;
inline constexpr int ruapi_error_reset_needed = 288;
inline constexpr int ruapi_error_nothing_queued = 1104;
inline constexpr int ruapi_error_not_open = 1200;
inline constexpr int ruapi_error_no_resources = 1450;
inline constexpr int ruapi_error_monitor_failed = 1631;
inline constexpr int ruapi_error_descriptor_size = -1;

// Longest parameter name a request carries (the record's field holds a NUL too).
inline constexpr int ruapi_parameter_name_max = 63;

#pragma pack(push, 1)
// One compatible device interface found by enum_compatible_devices.
struct device_enum_t {
  std::int32_t ordinal;     // index among the records taken from the same device
  char hardware_id[64];     // device_info's hardware identity
  char display_name[64];    // custom_name()
  char sort_key[64];        // the serial text up to its first "/"
  char device_path[260];    // for open()
};
#pragma pack(pop)
static_assert(sizeof(device_enum_t) == 456);
static_assert(offsetof(device_enum_t, hardware_id) == 4);
static_assert(offsetof(device_enum_t, display_name) == 68);
static_assert(offsetof(device_enum_t, sort_key) == 132);
static_assert(offsetof(device_enum_t, device_path) == 196);

// Told of a device reset that another process (or another device object)
// started. Runs on the library's reset watcher thread: hand the work to
// your own thread.
class RUAUDAPI_EXPORT DeviceNotificationHandler {
 public:
  virtual void on_device_reset() = 0;

 protected:
  ~DeviceNotificationHandler() = default;
};

class DeviceResetMonitor;

// One opened device interface. Made by the create_* functions, freed by
// destroy_audio_device. open, close and the parameter and reset calls: one
// thread at a time per object. Once open, ctrl and the requests that are one
// ctrl each (get_driver_info, iUSBAudioDevice's get_info, send_sysex and
// recv_sysex) may run on several threads at once.
class RUAUDAPI_EXPORT iAudioDevice {
 public:
  iAudioDevice();
  virtual ~iAudioDevice();
  iAudioDevice(const iAudioDevice&) = delete;
  iAudioDevice& operator=(const iAudioDevice&) = delete;

  // Opens the interface path: the identity handshake with the driver, the
  // device's information and, with a handler, a reset watcher.
  virtual int open(const char* path, const char* client_id, DeviceNotificationHandler* handler);
  virtual int close();
  virtual int vendor();
  virtual int model();

  // Rates and clocks.
  virtual int get_samplerate_support();
  virtual int get_samplerate();
  virtual int set_samplerate(int rate_bit);
  virtual int get_clocksource_support();
  virtual int get_clocksource(clock_status_t* status);
  virtual int set_clocksource(int source);
  virtual int describe_clocksource(int source, char* name);  // name: 64 bytes
  virtual int set_input_monitoring(int a, int b, int c, int d, int e);
  virtual int get_latencies(latency_info_t* latencies);
  virtual int describe_channel(int index, channel_info_t* info);
  virtual int vendor_specific_request(void* record, int* length);
  virtual int register_notification(void* event, int arg);
  virtual int unregister_notification();

  // The transport of every private request: record in and answer out in
  // buffer. code: the request number with bit 31 (get) or bit 30 (set).
  int ctrl(int code, void* buffer, int length, int& returned);

  const char* get_path() const { return path_; }
  const device_info& info() const { return info_; }
  const char* custom_name();
  bool is_open() const { return device_handle_ != 0; }

  // Information.
  int get_driver_info(driver_info* info);
  int get_device_info_ex(device_info_ex* info);
  int get_streaming_status(streaming_status_t* status);

  // Driver parameters (every device) and device parameters (this device).
  int set_driver_parameter(const char* name, int type, void* data, int length);
  int get_driver_parameter(const char* name, int& type, void* data, int& length);
  int delete_driver_parameter(const char* name);
  int set_driver_parameter(const char* name, std::uint32_t value);
  int get_driver_parameter(const char* name, std::uint32_t* value);
  int set_driver_parameter(const char* name, char* text);
  int get_driver_parameter(const char* name, char* text, int& length);
  int set_device_parameter(const char* name, int type, void* data, int length);
  int get_device_parameter(const char* name, int& type, void* data, int& length);
  int delete_device_parameter(const char* name);
  int set_device_parameter(const char* name, std::uint32_t value);
  int get_device_parameter(const char* name, std::uint32_t* value);
  int set_device_parameter(const char* name, char* text);
  int get_device_parameter(const char* name, char* text, int& length);
  int enum_driver_param_descriptors(int index, ru_param_descriptor* descriptor);
  int enum_device_param_descriptors(int index, ru_param_descriptor* descriptor);

  // Device groups.
  int join(void** token);
  int release(void* token);
  int get_status(void* token, int* count, device_status_t* entries);

  // Runs the driver's three reset stages under the device reset mutex and
  // tells every watching process.
  int initiate_reset();

 private:
  int send_parameter(std::uint32_t op, const char* name, std::uint32_t type, const void* data, int length);
  int get_parameter(std::uint32_t op, const char* name, int& type, void* data, int& length);
  int get_text_parameter(std::uint32_t op, const char* name, char* text, int& length);
  int get_descriptor(std::uint32_t kind, int index, ru_param_descriptor* descriptor);
  void free_monitor();

  std::uint32_t device_handle_ = 0;
  std::uint32_t session_id_ = 0;
  device_info info_{};
  char driver_answer_[64] = {};
  char custom_name_[64] = {};
  char path_[260] = {};
  DeviceResetMonitor* monitor_ = nullptr;
};

// A USB interface of the package: its USB identity and the vendor requests
// that carry system-exclusive messages.
class RUAUDAPI_EXPORT iUSBAudioDevice : public iAudioDevice {
 public:
  iUSBAudioDevice();
  ~iUSBAudioDevice() override;

  int open(const char* path, const char* client_id, DeviceNotificationHandler* handler) override;
  int close() override;
  int vendor() override;
  int model() override;

  int get_info(device_info_usb* info);
  // One complete message (F0 ... F7) of length bytes.
  int send_sysex(int length, unsigned char* bytes);
  // One queued message; *length: the capacity in, the message length out.
  int recv_sysex(int* length, unsigned char* bytes);
  int send_hid(int length, unsigned char* bytes);
  int recv_hid(int* length, unsigned char* bytes);

 private:
  int send_vendor(std::uint32_t tag, int length, const unsigned char* bytes);
  int receive_vendor(std::uint32_t tag, int* length, unsigned char* bytes);

  device_info_usb usb_info_{};
};

#pragma pack(push, 1)
// A FireWire bus address, passed by value.
struct RU1394_ADDRESS {
  std::uint32_t first_word;
  std::uint32_t second_word;
};
#pragma pack(pop)
static_assert(sizeof(RU1394_ADDRESS) == 8);

// A FireWire interface of the same driver framework: its identity record,
// AV/C commands (serialised across processes by a named send lock per
// device) and register and asynchronous bus transactions. Data words are
// in host order here and travel in bus order. This package's USB driver
// answers none of its requests, so open answers 31 there. One thread at a
// time per object.
class RUAUDAPI_EXPORT i1394AudioDevice : public iAudioDevice {
 public:
  i1394AudioDevice();
  ~i1394AudioDevice() override;

  int open(const char* path, const char* client_id, DeviceNotificationHandler* handler) override;
  // Frees the AV/C send lock, then closes.
  int close() override;
  int vendor() override;
  int model() override;

  int get_info(device_info_1394* info);
  // length: bytes; length / 4 whole words move. 87 for a negative length,
  // 160 for null words or data with a positive length.
  int read_csr(int offset, std::uint32_t* words, int length);
  int write_csr(int offset, std::uint32_t* words, int length);
  int async_read(RU1394_ADDRESS address, int length, void* data);
  int async_write(RU1394_ADDRESS address, int length, void* data);
  // Swaps in first where the device holds second.
  int async_compare_swap(RU1394_ADDRESS address, std::uint32_t first, std::uint32_t second);
  // One AV/C transaction of a command of 0..258 bytes (else 87). Waits up to
  // 5000 ms for the device's send lock (167). response_length: the capacity
  // in, the answered length out; at most 258 bytes are copied.
  int send_avc_command(int first, unsigned char second, unsigned char third, void* command, int length,
                       unsigned char& response_code, void* response, int& response_length);

 private:
  int take_avc_send_lock();
  void free_avc_send_lock();

  device_info_1394 info_1394_{};
  std::uint32_t avc_send_lock_ = 0;  // a named mutex, made by the first AV/C command
};

RUAUDAPI_EXPORT int enum_compatible_devices(const char* client_id, char* filter, device_enum_t* items, int* count,
                                            int kind_mask);
// By the hardware identity's first nine characters: "RURU-1394" gives a
// FireWire device, "RURU-USBD" a USB device, anything else a plain one.
RUAUDAPI_EXPORT iAudioDevice* create_audio_device_impl(const char* hardware_id);
RUAUDAPI_EXPORT iAudioDevice* create_audio_device();
RUAUDAPI_EXPORT iUSBAudioDevice* create_usb_audio_device();
RUAUDAPI_EXPORT i1394AudioDevice* create_1394_audio_device();
RUAUDAPI_EXPORT void destroy_audio_device(iAudioDevice* device);
RUAUDAPI_EXPORT void ruapi_set_trace_level(int level, const char* text);

// Starts the driver control panel program for its callers (the ASIO driver,
// the applet). Commands: 1, 2 start it; 8 starts it on its ASIO page; 3 copies
// the item list; 4 counts none; 5 does nothing.
#pragma pack(push, 1)
struct ru_control_panel_record {
  std::int32_t command;  // 1..8
  std::int32_t version;  // must be 1
  void* buffer;          // command 3: receives the item list
  std::int32_t count;    // out: items (commands 3 and 4)
  std::int32_t length;   // command 3: bytes to copy into buffer
};
#pragma pack(pop)
static_assert(offsetof(ru_control_panel_record, buffer) == 8);
static_assert(offsetof(ru_control_panel_record, count) == 8 + sizeof(void*));
static_assert(sizeof(ru_control_panel_record) == 16 + sizeof(void*));

// 0, or -1 for a null record, a version other than 1, an unknown command or
// a program that cannot be started (after an error box).
extern "C" RUAUDAPI_EXPORT int RuControlPanel(ru_control_panel_record* record);

// The system-exclusive channel: a plain C interface to the first connected
// interface. Its callback runs on the channel's own thread whenever the
// device has queued messages (one call may stand for several); read them
// with ZOVOZUZ_recv_sysex until it answers 1104. Send, receive and get_info
// may be called from any thread, also from inside the callback; a handle
// that was destroyed or never created answers 6 and is never read. Never
// destroy a channel from inside its own callback.
struct vsapi_session;
typedef void (*ZOVOZUZ_callback)(vsapi_session* handle, std::uintptr_t user);

inline constexpr int zovozuz_info_framework_version = 1;  // out: 64 characters
inline constexpr int zovozuz_info_device_release = 2;     // out: a 16-bit number

extern "C" {
RUAUDAPI_EXPORT vsapi_session* ZOVOZUZ_create(ZOVOZUZ_callback callback, std::uintptr_t user);
RUAUDAPI_EXPORT void ZOVOZUZ_destroy(vsapi_session* handle);
RUAUDAPI_EXPORT int ZOVOZUZ_send_sysex(vsapi_session* handle, int length, unsigned char* bytes);
RUAUDAPI_EXPORT int ZOVOZUZ_recv_sysex(vsapi_session* handle, int* length, unsigned char* bytes);
RUAUDAPI_EXPORT int ZOVOZUZ_get_info(vsapi_session* handle, int type, void* out);
}
