#include "tools/ksplay/loop_session.h"

#include <cstring>
#include <deque>

#include "platform/ks/ks_guid.h"
#include "platform/user/ks_client.h"

namespace ksplay {

namespace {

constexpr std::size_t window_frames = 20;  // 200 ms queued on each pin
constexpr std::uint32_t render_pin = 0, capture_pin = 1;
constexpr std::uint32_t frame_timeout_ms = 2000;
// A recording gives up this many frames (10 ms each) past the played ones
// and the tail when the player never finishes.
constexpr std::size_t give_up_frames = 1000;

std::string failed(const char* what, std::uint32_t code) {
  return std::string(what) + " failed (error " + std::to_string(code) + ")";
}

// Opens a filter's streaming pin at the format of its intersection.
std::string open_pin(user::ks_client& client, const char* filter, std::uint32_t pin, std::uint32_t rate) {
  const std::string path = user::ks_filter_path(filter);
  if (path.empty()) return std::string(filter) + " is not present";
  if (const std::uint32_t code = client.open_filter(path); code != 0) return failed("opening the filter", code);
  ks::ks_data_range_audio range{};
  range.data_range.format_size = sizeof range;
  range.data_range.major_format = ks::dataformat_type_audio;
  range.data_range.sub_format = ks::dataformat_subtype_pcm;
  range.data_range.specifier = ks::dataformat_specifier_waveformatex;
  range.maximum_channels = 2;
  range.minimum_bits_per_sample = 16;
  range.maximum_bits_per_sample = 32;
  range.minimum_sample_frequency = range.maximum_sample_frequency = rate;
  std::vector<std::uint8_t> format;
  if (const std::uint32_t code = client.intersect(pin, range, &format); code != 0)
    return failed("the intersection", code);
  if (const std::uint32_t code = client.open_pin(pin, format); code != 0) return failed("opening the pin", code);
  return {};
}

}  // namespace

std::string play_and_record(std::uint32_t rate, const std::vector<std::int32_t>& samples, std::uint32_t tail_ms,
                            std::vector<std::int32_t>& recorded) {
  user::ks_client player, recorder;
  if (std::string error = open_pin(player, "WAVEOUT01", render_pin, rate); !error.empty()) return "WAVEOUT01: " + error;
  if (std::string error = open_pin(recorder, "WAVEIN01", capture_pin, rate); !error.empty()) return "WAVEIN01: " + error;

  const std::size_t frame_samples = rate / 100 * 2;
  const std::size_t frames = (samples.size() + frame_samples - 1) / frame_samples;
  // The recording lasts until the tail after the last played frame has come
  // back: a loaded machine may start the player late or run it slowly, and
  // a recording of a fixed length would then end before the sound came.
  const std::size_t tail_frames = tail_ms / 10;
  const std::size_t most_frames = frames + tail_frames + give_up_frames;
  std::size_t to_play = frames, asked = 0, completed = 0, record_until = most_frames;
  std::deque<std::uint64_t> played, wanted;
  std::size_t next = 0;
  const auto refill = [&]() -> std::uint32_t {
    for (; asked < record_until && wanted.size() < window_frames; ++asked) {
      wanted.emplace_back();
      if (const std::uint32_t code = recorder.pull(static_cast<std::uint32_t>(frame_samples * 4), &wanted.back()))
        return code;
    }
    for (; to_play > 0 && played.size() < window_frames; --to_play, next += frame_samples) {
      const std::size_t count = std::min(frame_samples, samples.size() - next);
      std::vector<std::uint8_t> frame(count * 4);
      std::memcpy(frame.data(), samples.data() + next, frame.size());
      played.emplace_back();
      if (const std::uint32_t code = player.push(frame, &played.back())) return code;
    }
    return 0;
  };

  // The player's first frames wait in the pin, paused, until it runs.
  if (const std::uint32_t code = recorder.set_state(ks::ks_state::run)) return failed("running WAVEIN01", code);
  for (ks::ks_state state : {ks::ks_state::acquire, ks::ks_state::pause})
    if (const std::uint32_t code = player.set_state(state)) return failed("preparing WAVEOUT01", code);
  if (const std::uint32_t code = refill()) return failed("queueing frames", code);
  if (const std::uint32_t code = player.set_state(ks::ks_state::run)) return failed("running WAVEOUT01", code);
  while (!wanted.empty()) {
    std::vector<std::uint8_t> bytes;
    if (const std::uint32_t code = recorder.wait(wanted.front(), frame_timeout_ms, &bytes))
      return failed("recording", code);
    wanted.pop_front();
    ++completed;
    const std::size_t old = recorded.size();
    recorded.resize(old + bytes.size() / 4);
    std::memcpy(recorded.data() + old, bytes.data(), bytes.size() / 4 * 4);
    while (!played.empty()) {
      const std::uint32_t code = player.collect(played.front(), nullptr);
      if (code == user::error_io_pending) break;
      if (code != 0) return failed("playing", code);
      played.pop_front();
    }
    // Everything played: the tail is counted from the frames recorded now.
    if (to_play == 0 && played.empty() && record_until == most_frames)
      record_until = std::min(most_frames, completed + tail_frames);
    if (const std::uint32_t code = refill()) return failed("queueing frames", code);
  }
  for (; !played.empty(); played.pop_front())
    if (const std::uint32_t code = player.wait(played.front(), frame_timeout_ms, nullptr)) return failed("playing", code);
  player.set_state(ks::ks_state::stop);
  recorder.set_state(ks::ks_state::stop);
  return {};
}

}  // namespace ksplay
