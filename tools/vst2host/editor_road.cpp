/*
 * Opens the plug-in's editor in a window of its own and keeps it running with a poll loop that
 * watches the window's connection and a command descriptor, calls the editor's idle every 20 ms,
 * and applies size requests the plug-in may make from any thread. With an input, it also plays
 * that input in a loop in real time, and a collector thread drains the playback into pieces that
 * are joined into the output after playback stops. Command lines can ask for the playback's output
 * frame or place a MIDI control change. "quit", the stop flag or the window's own answer ends the
 * loop. Teardown goes in order: editor closed, collector stopped, playback stopped and drained a
 * last time, then lost frames reported as an error.
 */
#include "tools/vst2host/editor_road.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <memory>

#include "platform/core/monotonic_time.h"

#include "tools/vst2host/editor_window.h"
#include "tools/vst2host/looped_playback.h"

namespace yelt::vst2host {
namespace {

// Twenty milliseconds in nanoseconds, the period between idle calls to the editor.
constexpr std::int64_t kIdlePeriodNs = 20000000;

using platform::monotonic_ns;

// The line printed after opening and after each resize; 96 bytes hold a 64-bit id in hex and two
// int sizes.
std::string window_line(unsigned long id, std::int32_t width, std::int32_t height) {
  char text[96];
  std::snprintf(text, sizeof text, "editor window 0x%lx %dx%d", id, width, height);
  return text;
}

// The size the plug-in asked for last, taken on any thread.
struct size_request {
  // For 800x600 the value is 0x03200258; a request of 0x0 reads the same as no request.
  std::atomic<std::uint32_t> packed{0};  // width << 16 | height; 0 = none

  void ask(std::int32_t width, std::int32_t height) {
    packed.store(static_cast<std::uint32_t>(width) << 16 | static_cast<std::uint32_t>(height));
  }
  bool take(std::int32_t& width, std::int32_t& height) {
    // The exchange empties the slot, so each request is applied once and only the latest of
    // several made between loop turns is kept.
    const std::uint32_t value = packed.exchange(0);
    width = static_cast<std::int32_t>(value >> 16);
    height = static_cast<std::int32_t>(value & 0xFFFF);
    return value != 0;
  }
};

// "cc CC VALUE" read into `controller` and `value`, each 0..127.
bool parse_control_change(const std::string& line, std::uint8_t& controller, std::uint8_t& value) {
  unsigned number = 0, amount = 0;
  char end = 0;
  // sscanf returns 2 only when nothing follows the second number: "cc 7 100" passes, while "cc 7
  // 100x" fills end, returns 3 and is refused.
  if (std::sscanf(line.c_str(), "cc %u %u%c", &number, &amount, &end) != 2 || number > 127 || amount > 127) return false;
  controller = static_cast<std::uint8_t>(number);
  value = static_cast<std::uint8_t>(amount);
  return true;
}

// Command lines as they come; false once "quit" came.
class command_reader {
public:
  command_reader(int descriptor, const editor_road_io& io, looped_playback* playback)
      : descriptor_(descriptor), io_(io), playback_(playback) {}
  int descriptor() const { return descriptor_; }

  // Called when poll reports the descriptor ready; a partial line stays in pending_ for the next
  // call, and lines after "quit" in the same read are not handled.
  bool read() {
    char bytes[256];
    const ssize_t got = ::read(descriptor_, bytes, sizeof bytes);
    if (got <= 0) {
      descriptor_ = -1;  // the end of the input: the road goes on
      return true;
    }
    pending_.append(bytes, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // Lines sent with CRLF endings still match the commands.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "quit") return false;
      std::uint8_t controller = 0, value = 0;
      if (line == "frame")
        io_.say(playback_ ? "output frame " + std::to_string(playback_->output_frames()) : "no playback");
      else if (line.rfind("cc ", 0) == 0 && parse_control_change(line, controller, value))
        say_control_change(controller, value);
      else if (line.rfind("cc ", 0) == 0)
        io_.say("usage: cc CC VALUE (each 0..127)");
      else
        io_.say("unknown command '" + line + "'");
    }
    if (pending_.size() > 4096) pending_.clear();  // no line is that long
    return true;
  }

private:
  void say_control_change(std::uint8_t controller, std::uint8_t value) {
    if (!playback_) return io_.say("no playback");
    // The result is empty when the playback did not place the change within kPlaceLimit.
    const auto frame = playback_->place_change(controller, value, kPlaceLimit);
    io_.say(frame ? "control change at frame " + std::to_string(*frame) : "control change not placed");
  }

  // The playback thread places a change within a block's time unless
  // the machine starves it.
  static constexpr std::chrono::milliseconds kPlaceLimit{10000};
  int descriptor_;
  const editor_road_io& io_;
  looped_playback* playback_;
  std::string pending_;
};

// The played output gathered in pieces of about ten seconds, each made
// with room for its frames, so gathering never moves what came before: a
// long run's output grows to hundreds of megabytes, and moving that takes
// seconds on a loaded machine while the playback's ring fills. Joined once,
// after the playback stopped.
class gathered_output {
public:
  void collect(looped_playback& playback) {
    // A new piece starts once the last one holds kPieceFrames, so the drain appends to a vector
    // that already has room.
    if (pieces_.empty() || pieces_.back().frameCount() >= kPieceFrames) pieces_.emplace_back();
    common::WavAudio& piece = pieces_.back();
    playback.drain(piece);
    for (auto& channel : piece.channels)
      if (channel.capacity() < kPieceFrames) channel.reserve(kPieceFrames + kPieceFrames / 4);
  }

  // Totals the frames first so each output channel is reserved once, then frees each piece right
  // after copying it, keeping memory near one copy; with no pieces the output is left untouched.
  void join(common::WavAudio& output) {
    std::size_t frames = 0;
    for (const auto& piece : pieces_) frames += piece.frameCount();
    if (pieces_.empty()) return;
    output.sampleRate = pieces_.front().sampleRate;
    output.channels.assign(pieces_.front().channels.size(), {});
    for (auto& channel : output.channels) channel.reserve(frames);
    for (auto& piece : pieces_) {
      for (std::size_t c = 0; c < output.channels.size(); ++c)
        output.channels[c].insert(output.channels[c].end(), piece.channels[c].begin(), piece.channels[c].end());
      piece.channels.clear();
      piece.channels.shrink_to_fit();
    }
    pieces_.clear();
  }

private:
  // Ten seconds at 48000 Hz.
  static constexpr std::size_t kPieceFrames = 480000;
  std::vector<common::WavAudio> pieces_;
};

// Without an output the drained audio is thrown away, which still keeps the ring from filling.
void collect(looped_playback& playback, gathered_output* output) {
  if (output)
    output->collect(playback);
  else
    playback.discard();
}

// Collects the playback's output every quarter of a second on a thread of
// its own: the editor's thread may sit in a dialog's modal loop for longer
// than the playback's ring holds.
class output_collector {
public:
  output_collector(looped_playback& playback, gathered_output* output)
      : playback_(playback), output_(output), thread_([this] { run(); }) {}
  // Setting the flag under the lock before notifying means the thread cannot miss it between
  // checking and waiting.
  ~output_collector() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

private:
  void run() {
    std::unique_lock<std::mutex> guard(lock_);
    auto next = std::chrono::steady_clock::now();
    while (!stopping_) {
      collect(playback_, output_);
      // Deadlines advance from the start time, so the time a drain takes does not stretch the
      // period.
      next += std::chrono::milliseconds(250);
      wake_.wait_until(guard, next, [this] { return stopping_; });
    }
  }

  looped_playback& playback_;
  gathered_output* output_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  // Declared last, so every member the thread uses is built before it starts.
  std::thread thread_;
};

}  // namespace

bool run_editor_road(vst2_instance& instance, const common::WavAudio* input, std::int32_t block_size,
                     const std::vector<midi_control_change>& changes, const editor_road_io& io,
                     common::WavAudio* output, std::string& error) {
  // Shared with the listener, so the slot stays alive for any thread that calls the listener.
  auto request = std::make_shared<size_request>();
  instance.set_size_window_listener([request](std::int32_t width, std::int32_t height) {
    request->ask(width, height);
    return true;
  });
  // Clears the listener on every return path, so the plug-in cannot reach this call's request
  // after it has returned.
  struct listener_reset {
    vst2_instance& instance;
    ~listener_reset() { instance.set_size_window_listener(nullptr); }
  } reset{instance};

  vst2_instance::editor_size size;
  if (!instance.editor_rect(size)) {
    error = "the plug-in has no editor";
    return false;
  }
  // The 32767 limit keeps each dimension within the 16 bits that size_request packs.
  if (size.width <= 0 || size.height <= 0 || size.width > 32767 || size.height > 32767) {
    error = "the editor's size " + std::to_string(size.width) + "x" + std::to_string(size.height) + " is unusable";
    return false;
  }
  editor_window window("vst2host: " + instance.effect_name(), size.width, size.height);
  if (!window.made()) {
    error = window.error();
    return false;
  }
  std::unique_ptr<looped_playback> playback;
  gathered_output gathered;
  std::unique_ptr<output_collector> collector;
  // Playback starts before the editor opens, so the editor opens on a running plug-in.
  if (input) {
    playback = std::make_unique<looped_playback>(instance, *input, block_size, changes);
    if (!playback->start(error)) return false;
    io.say("playing the input in a loop in real time, audio thread " + playback->scheduling());
    collector = std::make_unique<output_collector>(*playback, output ? &gathered : nullptr);
  }
  if (!instance.open_editor(window.id())) {
    error = "the editor did not open";
    return false;
  }
  io.say(window_line(window.id(), size.width, size.height));

  command_reader commands(io.commands, io, playback.get());
  std::int64_t deadline = monotonic_ns() + kIdlePeriodNs;
  bool going = true;
  while (going && !(io.stop && io.stop->load())) {
    pollfd watched[2] = {{window.connection(), POLLIN, 0}, {commands.descriptor(), POLLIN, 0}};
    const std::int64_t wait_ns = deadline - monotonic_ns();
    // The wait rounds up to whole milliseconds, so 0.2 ms left polls for 1 ms instead of spinning
    // at 0; once the command input has ended, only the window is watched.
    const int ready = poll(watched, commands.descriptor() >= 0 ? 2 : 1,
                           wait_ns > 0 ? static_cast<int>((wait_ns + 999999) / 1000000) : 0);
    // On hang-up the read returns 0 and the descriptor becomes -1, which drops it from the next
    // poll.
    if (ready > 0 && (watched[1].revents & (POLLIN | POLLHUP))) going = commands.read();
    // A true answer from handle_events ends the loop.
    if (window.handle_events(ready > 0 && watched[0].revents != 0)) going = false;
    std::int32_t width = 0, height = 0;
    if (request->take(width, height)) {
      window.resize(width, height);
      io.say(window_line(window.id(), width, height));
    }
    const std::int64_t now = monotonic_ns();
    if (now >= deadline) {
      instance.idle_editor();
      // After a long call (a dialog's modal loop) the ticks start afresh.
      deadline = std::max(deadline + kIdlePeriodNs, monotonic_ns() + kIdlePeriodNs / 2);
    }
  }
  instance.close_editor();
  io.say("editor closed");
  // The collector stops before the final drain, so only this thread drains from here on; stopping
  // the playback first lets the last collect take everything that remained.
  collector.reset();
  if (playback) {
    playback->stop();
    collect(*playback, output ? &gathered : nullptr);
    if (output) gathered.join(*output);
    // Any frames the ring dropped make the run fail, even though the output was joined.
    if (const std::uint64_t lost = playback->lost_frames()) {
      error = std::to_string(lost) + " frames of output were lost (the ring was not drained in time)";
      return false;
    }
  }
  return true;
}

}  // namespace yelt::vst2host
