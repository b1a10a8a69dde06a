#pragma once
// Records of the direct-stream requests (format check, create and release
// buffers) and the synchronisation page that the kernel driver shares with
// its direct-stream clients. Packed, little-endian; addresses are 32-bit user
// addresses (shared memory is mapped below 4 GiB).

#include <cstddef>
#include <cstdint>

#include "common/control_request.h"

namespace common {

inline constexpr std::size_t max_direct_channels = 256;
inline constexpr std::size_t max_sync_clients = 32;

// Verdict flags of a format check: the low bits name the field, the high bit
// marks a rejection.
inline constexpr std::uint32_t format_verdict_rejected = 0x40000000;
inline constexpr std::uint32_t format_verdict_rate = 0x1;
inline constexpr std::uint32_t format_verdict_format = 0x2;
inline constexpr std::uint32_t format_verdict_channels = 0x4;
inline constexpr std::uint32_t format_verdict_buffer_length = 0x8;
inline constexpr std::uint32_t format_verdict_reserved = 0x10;

inline constexpr std::uint32_t sync_mode_event = 1;
inline constexpr std::uint32_t sync_mode_polling = 2;

#pragma pack(push, 1)

// The first 108 bytes of ctrl_check_format and ctrl_create_buffers.
struct stream_format {
  std::uint32_t rate_bit;           // 0: the engine's current rate
  std::uint32_t sample_format_bit;  // 0: the engine's current format
  std::uint32_t input_channels;
  std::uint32_t output_channels;
  std::uint32_t buffer_length;  // bytes per channel
  std::uint32_t answer_rate;    // Hz
  std::uint32_t answer_container_bits;
  std::uint32_t answer_valid_bits;
  std::uint32_t answer_input_channels;
  std::uint32_t answer_output_channels;
  std::uint8_t input_mask[32];  // bit i = channel i
  std::uint8_t output_mask[32];
  std::uint32_t reserved;  // must be 0
};
static_assert(sizeof(stream_format) == 108);
static_assert(offsetof(stream_format, sample_format_bit) == 4);
static_assert(offsetof(stream_format, input_channels) == 8);
static_assert(offsetof(stream_format, output_channels) == 12);
static_assert(offsetof(stream_format, buffer_length) == 16);
static_assert(offsetof(stream_format, answer_rate) == 20);
static_assert(offsetof(stream_format, answer_container_bits) == 24);
static_assert(offsetof(stream_format, answer_valid_bits) == 28);
static_assert(offsetof(stream_format, answer_input_channels) == 32);
static_assert(offsetof(stream_format, answer_output_channels) == 36);
static_assert(offsetof(stream_format, input_mask) == 40);
static_assert(offsetof(stream_format, output_mask) == 72);
static_assert(offsetof(stream_format, reserved) == 104);

// ctrl_check_format
struct stream_format_request {
  stream_format format;
  std::uint32_t verdict;  // answer: format_verdict_* flags
};
static_assert(sizeof(stream_format_request) == 112);
static_assert(offsetof(stream_format_request, verdict) == 108);

// ctrl_create_buffers
struct direct_buffers_request {
  stream_format format;
  std::uint32_t sync_mode;  // sync_mode_*
  std::uint32_t initial_flip_counter;
  std::uint32_t event_handle;        // sync_mode_event: the caller's event
  std::uint32_t block_handle;        // 0 creates a block; answer: the block
  std::uint32_t page_address;        // given when joining; answer
  std::uint32_t input_buffers[256];  // answer, by channel, 0 where none
  std::uint32_t output_buffers[256];  // answer
};
static_assert(sizeof(direct_buffers_request) == 2176);
static_assert(offsetof(direct_buffers_request, sync_mode) == 108);
static_assert(offsetof(direct_buffers_request, initial_flip_counter) == 112);
static_assert(offsetof(direct_buffers_request, event_handle) == 116);
static_assert(offsetof(direct_buffers_request, block_handle) == 120);
static_assert(offsetof(direct_buffers_request, page_address) == 124);
static_assert(offsetof(direct_buffers_request, input_buffers) == 128);
static_assert(offsetof(direct_buffers_request, output_buffers) == 1152);

// ctrl_release_buffers: the addresses that ctrl_create_buffers returned
struct release_buffers_request {
  std::uint32_t input_buffers[256];
  std::uint32_t output_buffers[256];
};
static_assert(sizeof(release_buffers_request) == 2048);
static_assert(offsetof(release_buffers_request, output_buffers) == 1024);

// Time stamps are 100-ns units; -1 means no value.
struct sync_client_status {
  std::uint32_t in_use;
  std::int32_t reported_half;  // -1 none
  std::uint32_t resync_acknowledged;
  std::uint32_t reserved0;
  std::int64_t restart_time;
  std::int64_t output_time[2];  // by half
  std::int64_t input_time[2];
  std::int32_t output_position;  // samples at the last output flip
  std::int32_t input_position;
  std::uint32_t engine_gone;  // bit 0
  std::uint32_t reserved1;
};
static_assert(sizeof(sync_client_status) == 72);
static_assert(offsetof(sync_client_status, reported_half) == 4);
static_assert(offsetof(sync_client_status, resync_acknowledged) == 8);
static_assert(offsetof(sync_client_status, reserved0) == 12);
static_assert(offsetof(sync_client_status, restart_time) == 16);
static_assert(offsetof(sync_client_status, output_time) == 24);
static_assert(offsetof(sync_client_status, input_time) == 40);
static_assert(offsetof(sync_client_status, output_position) == 56);
static_assert(offsetof(sync_client_status, input_position) == 60);
static_assert(offsetof(sync_client_status, engine_gone) == 64);
static_assert(offsetof(sync_client_status, reserved1) == 68);

inline constexpr std::uint32_t sync_flag_exclusive = 0x1;

// The page shared by the driver and every direct-stream client of a device.
struct stream_sync_block {
  std::uint32_t running;  // client
  std::int32_t current_half;  // -1 before the first flip
  std::uint32_t resync_request;  // client
  std::uint32_t report_valid;
  std::uint32_t sync_mode;
  std::uint32_t flip_counter;
  std::uint32_t event_handle;
  std::uint32_t reserved0;
  std::int64_t latest_time[2];    // by half
  std::int64_t earliest_time[2];  // by half
  std::int64_t last_flip_time;
  std::int32_t position_spread;  // samples
  std::uint32_t reserved1;
  sync_client_status clients[max_sync_clients];
  std::uint32_t flags;  // sync_flag_*
  std::uint32_t reserved2;
};
static_assert(sizeof(stream_sync_block) == 2392);
static_assert(offsetof(stream_sync_block, current_half) == 4);
static_assert(offsetof(stream_sync_block, resync_request) == 8);
static_assert(offsetof(stream_sync_block, report_valid) == 12);
static_assert(offsetof(stream_sync_block, sync_mode) == 16);
static_assert(offsetof(stream_sync_block, flip_counter) == 20);
static_assert(offsetof(stream_sync_block, event_handle) == 24);
static_assert(offsetof(stream_sync_block, reserved0) == 28);
static_assert(offsetof(stream_sync_block, latest_time) == 32);
static_assert(offsetof(stream_sync_block, earliest_time) == 48);
static_assert(offsetof(stream_sync_block, last_flip_time) == 64);
static_assert(offsetof(stream_sync_block, position_spread) == 72);
static_assert(offsetof(stream_sync_block, reserved1) == 76);
static_assert(offsetof(stream_sync_block, clients) == 80);
static_assert(offsetof(stream_sync_block, flags) == 2384);
static_assert(offsetof(stream_sync_block, reserved2) == 2388);

#pragma pack(pop)

}  // namespace common
