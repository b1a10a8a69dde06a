// The editor road's playback: the input looped through the plug-in on its
// own thread while the owner drains the ring, every frame in order, nothing
// lost while the owner keeps up; the counts of what a slow owner missed;
// control changes at their frames of the whole playback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tools/vst2host/looped_playback.h"

namespace {

using namespace yelt::vst2host;

// A ramp over 1000 frames at 48 kHz: each output sample tells its frame.
common::WavAudio ramp() {
  common::WavAudio audio;
  audio.sampleRate = 48000;
  audio.channels.assign(1, std::vector<double>(1000));
  for (std::size_t i = 0; i < 1000; ++i) audio.channels[0][i] = static_cast<double>(i) / 1024.0;
  return audio;
}

TEST(LoopedPlayback, EveryFrameArrivesInOrderWhileTheOwnerDrains) {
  vst2_library library(YELT_VST2_TEST_PLUGIN);
  vst2_instance instance(library);
  ASSERT_TRUE(instance.opened());
  instance.set_parameter(0, 0.5f);
  const common::WavAudio input = ramp();
  common::WavAudio output;
  {
    looped_playback playback(instance, input, 64, {});
    std::string error;
    ASSERT_TRUE(playback.start(error)) << error;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < until) {
      playback.drain(output);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    playback.stop();
    playback.drain(output);
    EXPECT_EQ(playback.lost_frames(), 0u);
  }
  ASSERT_EQ(output.channels.size(), 2u);
  ASSERT_GT(output.frameCount(), 2000u) << "looped past the input's end";
  EXPECT_EQ(output.frameCount() % 64, 0u);
  EXPECT_EQ(output.sampleRate, 48000);
  for (std::size_t i = 0; i < output.frameCount(); ++i)
    for (const auto& channel : output.channels)
      ASSERT_DOUBLE_EQ(channel[i], static_cast<double>(static_cast<float>((i % 1000) / 1024.0)) * 0.5) << i;
}

TEST(LoopedPlayback, ControlChangesComeOnceAtTheirFramesCountedFromTheStart) {
  vst2_library library(YELT_VST2_TEST_PLUGIN);
  vst2_instance instance(library);
  ASSERT_TRUE(instance.opened());
  instance.set_parameter(0, 0.5f);
  const common::WavAudio input = ramp();
  common::WavAudio output;
  {
    // Controller 7 sets the gain: silent from 1100 (in the second round of
    // the 1000-frame input, inside a block of 64), full from 1500.
    looped_playback playback(instance, input, 64, {{1100, 0, 7, 0}, {1500, 0, 7, 127}});
    std::string error;
    ASSERT_TRUE(playback.start(error)) << error;
    ASSERT_TRUE([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (output.frameCount() < 2600) {
        if (std::chrono::steady_clock::now() > until) return false;
        playback.drain(output);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return true;
    }());
    playback.stop();
    EXPECT_EQ(playback.lost_frames(), 0u);
  }
  for (std::size_t i = 0; i < 2600; ++i) {
    const double gain = i < 1100 ? 0.5 : i < 1500 ? 0.0 : 1.0;
    ASSERT_DOUBLE_EQ(output.channels[0][i], static_cast<double>(static_cast<float>((i % 1000) / 1024.0)) * gain) << i;
  }
}

TEST(LoopedPlayback, RefusesWhatCannotPlay) {
  vst2_library library(YELT_VST2_TEST_PLUGIN);
  vst2_instance instance(library);
  ASSERT_TRUE(instance.opened());
  common::WavAudio empty;
  empty.sampleRate = 48000;
  looped_playback playback(instance, empty, 64, {});
  std::string error;
  EXPECT_FALSE(playback.start(error));
  EXPECT_EQ(error, "nothing to play");
}

}  // namespace
