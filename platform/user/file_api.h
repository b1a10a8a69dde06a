#pragma once
// Device files as a Win32 program sees them: opening a device path as a
// handle of the calling simulated process, device I/O control with buffered
// I/O semantics, kernel streaming pins and frames, and closing. Failures set
// the thread's last error to a Win32 code.

#include <cstdint>

#include "common/status.h"
#include "platform/core/handle_table.h"
#include "platform/ks/ks_records.h"

namespace user {

using handle = platform::handle;
inline constexpr handle invalid_handle_value = 0xFFFFFFFF;

inline constexpr std::uint32_t generic_read = 0x80000000;
inline constexpr std::uint32_t generic_write = 0x40000000;
inline constexpr std::uint32_t file_share_read = 0x1;
inline constexpr std::uint32_t file_share_write = 0x2;
inline constexpr std::uint32_t open_existing = 3;
inline constexpr std::uint32_t file_flag_overlapped = 0x40000000;

using common::error_success;
using common::error_invalid_function;
using common::error_file_not_found;
using common::error_invalid_handle;
using common::error_invalid_parameter;
using common::error_insufficient_buffer;
using common::error_more_data;
using common::error_no_more_items;
using common::error_io_pending;
using common::error_not_ready;

std::uint32_t get_last_error();
void set_last_error(std::uint32_t code);

// Opens a device interface path; invalid_handle_value on failure.
handle create_file(const char* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                   std::uint32_t flags);

// Input and output travel in separate kernel-side buffers; the driver's
// buffer starts with the caller's output bytes. Every status that is not
// success fails the call: on an error status nothing is copied back and
// *returned is 0; on a warning the bytes the driver reported are copied
// back and counted, as buffered I/O does.
bool device_io_control(handle device, std::uint32_t code, const void* input, std::uint32_t input_size, void* output,
                       std::uint32_t output_size, std::uint32_t* returned);

bool close_handle(handle h);

// Creates a pin on an open filter. connect is followed in memory by the
// data format (its format_size bytes). Answers a Win32 code.
std::uint32_t ks_create_pin(handle filter, const ks::ks_pin_connect* connect, std::uint32_t access, handle* pin);

// Queues one frame on a pin (write for pins that take data in, read for
// pins that give it out); data holds header.frame_extent bytes. Answers a
// Win32 code; *token names the frame for ks_collect_frame.
std::uint32_t ks_submit_frame(handle pin, std::uint32_t code, const ks::ks_stream_header& header, const void* data,
                              std::uint64_t* token);
// Collects a completed frame: error_io_pending while it is queued, else its
// completion code with the header and the data as the driver left them
// (data: at least header.frame_extent bytes, or null).
std::uint32_t ks_collect_frame(handle pin, std::uint64_t token, ks::ks_stream_header* header, void* data,
                               std::uint32_t capacity);

}  // namespace user
