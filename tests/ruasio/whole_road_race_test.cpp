// A host's audio thread and a press on the device thread at once: the
// plug-in processes every half on the driver's buffer-switch thread while
// the P3.4e's SWITCH 1 goes down and up every few blocks, each message
// reaching the plug-in on the API library's callback thread (the device
// link, the assigner, Octave's "On/Off", the LED sent back). Time moves on
// without waiting for the plug-in to take a press, so the two threads meet
// on the plug-in's state. Built with ThreadSanitizer (label tsan) a race
// fails the run; in any build every press and release is heard in order
// and the stream keeps step.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "tests/ruasio/whole_road_fixture.h"

namespace ruasio_test {
namespace {

constexpr std::uint32_t kPresses = 30;
// Down for 10 ms, up for 10 ms: four blocks of the preferred 240 frames.
constexpr std::uint32_t kPressEveryMs = 20;

sim::script_action switch1(bool down) {
  return {sim::script_action_kind::foot_switch, 0, down ? 1u : 0u, {}, 0};
}

TEST_F(WholeRoad, PressesEveryFewBlocksWhileThePluginProcesses) {
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  plugin = open_plugin();
  ASSERT_TRUE(plugin);
  std::vector<sim::script_step> steps;
  for (std::uint32_t p = 0; p < kPresses; ++p) {
    steps.push_back({p * kPressEveryMs, switch1(true)});
    steps.push_back({p * kPressEveryMs + kPressEveryMs / 2, switch1(false)});
  }
  bool given = false;
  at_step = [&] {
    if (given || streamed_for() < kPhraseAfterMs * platform::ticks_per_second / 1000) return;
    interface->set_input_source(std::make_unique<sim::wav_source>(phrase_of(kNotes)));
    interface->run_script(steps);
    given = true;
  };
  asiohost::stream_options options;
  options.rate = kRate;
  options.seconds = (kPhraseAfterMs + kPresses * kPressEveryMs + 300) / 1000.0;
  options.signal = asiohost::signal_kind::pass_through;
  options.processor = plugin.get();
  const asiohost::stream_figures f = stream(options);
  asiohost::print_figures(f, std::cout);
  ASSERT_EQ(f.created, ASE_OK);
  ASSERT_TRUE(given);
  EXPECT_EQ(f.reset_requests, 0);
  EXPECT_EQ(f.late_halves + f.repeated_halves, 0u);

  // Every press and release reached the plug-in, in order: the host's
  // parameter for SWITCH 1 follows the switch.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (plugin->automation().size() < steps.size() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto automation = plugin->automation();
  std::cout << said.str();
  ASSERT_EQ(automation.size(), steps.size());
  for (std::size_t i = 0; i < automation.size(); ++i) {
    EXPECT_EQ(automation[i].index, kSwitch1Parameter) << "message " << i;
    EXPECT_EQ(automation[i].value, i % 2 == 0 ? 1.0f : 0.0f) << "message " << i;
  }
}

}  // namespace
}  // namespace ruasio_test
