#pragma once
// Where other parts of the driver join an audio engine's stream. Each
// operation does nothing by default, so an engine runs the same with or
// without them.
//
// - in_driver_client_hooks: the in-driver device client sees every engine
//   start and every output and input transfer as 32-bit interleaved frames
//   (it may change them: its monitor writes into both).
// - direct_stream_hooks: the direct-stream clients' channel buffers, added
//   into the output mix after the pins (with saturating_mix_add) and filled
//   from the capture after the pins; a client that crossed half its buffer
//   sets `flip`, and the engine then runs the synchronisation update with
//   the transfer's end time, which may hand back a time to restart at.
//   Every engine runs the clients' mixer (direct_client_mix.h) unless a
//   test sets hooks of its own.
//
// Threads and locks: called from the completion work item with the
// engine's spin lock held (stream start from the engine's start, under the
// device mutex); a hook must not block.

#include <cstdint>

namespace usb {

class stream_engine;

class in_driver_client_hooks {
 public:
  virtual ~in_driver_client_hooks() = default;
  // direction 0 (none), 1 output or 2 input.
  virtual void stream_start(stream_engine& engine, std::uint32_t direction, std::uint32_t rate,
                            std::uint32_t container_bits, std::uint32_t channels) {
    (void)engine, (void)direction, (void)rate, (void)container_bits, (void)channels;
  }
  virtual void render_hook(stream_engine& engine, std::int32_t* samples, std::uint32_t frames) {
    (void)engine, (void)samples, (void)frames;
  }
  virtual void capture_hook(stream_engine& engine, std::int32_t* samples, std::uint32_t frames) {
    (void)engine, (void)samples, (void)frames;
  }
};

class direct_stream_hooks {
 public:
  virtual ~direct_stream_hooks() = default;
  // Adds the clients' output into `frames` frames of the engine's mix buffer.
  virtual void output_mix(stream_engine& engine, std::int32_t* mix, std::uint32_t frames, bool& flip) {
    (void)engine, (void)mix, (void)frames, (void)flip;
  }
  // Copies `frames` captured frames into the clients' input buffers.
  virtual void input_copy(stream_engine& engine, const std::int32_t* mix, std::uint32_t frames, bool& flip) {
    (void)engine, (void)mix, (void)frames, (void)flip;
  }
  // After a transfer that flipped; end_time in 100 ns. True when a client
  // asked for a restart, whose time is then in restart_time.
  virtual bool synchronisation_update(stream_engine& engine, std::int64_t end_time, std::int64_t& restart_time) {
    (void)engine, (void)end_time, (void)restart_time;
    return false;
  }
};

}  // namespace usb
