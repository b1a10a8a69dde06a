// The test ASIO host's command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/asiohost/command_line.h"

namespace {

using words = std::vector<std::string>;

// Options for listing drivers and showing the control panel. An empty command line is accepted:
// the rate defaults to 44100 and the panel is shown.
TEST(AsioHostArguments, ReadsTheWalksOptions) {
  const auto all = asiohost::parse_options(words{"--driver", "YELT M9v P3.4e ASIO", "--rate", "96000", "--no-panel", "--list"});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->driver, "YELT M9v P3.4e ASIO");
  EXPECT_EQ(all->new_rate, 96000.0);
  EXPECT_FALSE(all->control_panel);
  EXPECT_TRUE(all->list_only);
  EXPECT_FALSE(all->stream);
  const auto none = asiohost::parse_options(words{});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->new_rate, 44100.0);
  EXPECT_TRUE(none->control_panel);
}

// Each streaming option sets its own field.
TEST(AsioHostArguments, ReadsTheStreamsOptions) {
  const auto all = asiohost::parse_options(words{"--stream", "--rate", "44100", "--size", "largest", "--seconds", "2.5",
                                                 "--play", "through", "--received", "r.wav", "--sent", "s.wav",
                                                 "--expect", "in.wav", "--machine", "m9v,input=loopback",
                                                 "--allow-dropouts", "3", "--floor-rule"});
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->stream);
  EXPECT_EQ(all->new_rate, 44100.0);
  EXPECT_EQ(all->size, asiohost::size_choice::largest);
  EXPECT_EQ(all->seconds, 2.5);
  // "--play through" selects pass_through rather than naming a file.
  EXPECT_EQ(all->signal, asiohost::signal_kind::pass_through);
  EXPECT_EQ(all->received_path, "r.wav");
  EXPECT_EQ(all->sent_path, "s.wav");
  EXPECT_EQ(all->expect_path, "in.wav");
  EXPECT_EQ(all->machine, "m9v,input=loopback");
  EXPECT_EQ(all->allowed_dropouts, 3u);
  EXPECT_TRUE(all->floor_rule);

  // --stream alone gives 48000 Hz, the preferred size, the counter signal and 10 seconds.
  const auto plain = asiohost::parse_options(words{"--stream"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->new_rate, 48000.0) << "streams at 48000 Hz unless told";
  EXPECT_EQ(plain->size, asiohost::size_choice::preferred);
  EXPECT_EQ(plain->signal, asiohost::signal_kind::counter);
  EXPECT_EQ(plain->seconds, 10.0);
  EXPECT_EQ(plain->allowed_dropouts, 0u) << "no drop-out is let through unless told";
  EXPECT_FALSE(plain->floor_rule) << "no floor excuses a drop-out unless told";
  EXPECT_FALSE(plain->until_closed);

  // Until standard input closes: an hour at most unless told.
  const auto open_ended = asiohost::parse_options(words{"--stream", "--until-closed"});
  ASSERT_TRUE(open_ended);
  EXPECT_TRUE(open_ended->until_closed);
  EXPECT_EQ(open_ended->seconds, 3600.0);
  // A --seconds value given before --until-closed is kept instead of the hour.
  const auto bounded = asiohost::parse_options(words{"--stream", "--seconds", "90", "--until-closed"});
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->seconds, 90.0);

  // A number for --size selects frames with that count. Any other --play value is taken as a file
  // to play, which selects samples.
  const auto sized = asiohost::parse_options(words{"--stream", "--size", "128", "--play", "tone.wav"});
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->size, asiohost::size_choice::frames);
  EXPECT_EQ(sized->frames, 128);
  EXPECT_EQ(sized->signal, asiohost::signal_kind::samples);
  EXPECT_EQ(sized->play_path, "tone.wav");
  // The named sizes smallest and preferred are accepted too.
  for (const char* size : {"smallest", "preferred"}) EXPECT_TRUE(asiohost::parse_options(words{"--stream", "--size", size}));
}

// With a plug-in the signal is pass_through, and the program stays unset unless --program gives
// one.
TEST(AsioHostArguments, APluginTakesTheInputsOnItsProgram) {
  const auto hosted = asiohost::parse_options(words{"--stream", "--plugin", "p.so", "--program", "3"});
  ASSERT_TRUE(hosted);
  EXPECT_EQ(hosted->plugin, "p.so");
  EXPECT_EQ(hosted->program, 3);
  EXPECT_EQ(hosted->signal, asiohost::signal_kind::pass_through);
  const auto own = asiohost::parse_options(words{"--stream", "--plugin", "p.so"});
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->program) << "the plug-in's own program unless told";
}

// Each line here must be refused. The cases are: missing or malformed values, zero or negative
// numbers, and values out of range (99999999999 Hz, 99999999 frames, 1e9 or nan seconds). Also
// refused are empty paths, unknown words, a bare argument, --list with --stream, streaming words
// without --stream, a program without a plug-in, and a plug-in with a file to play.
TEST(AsioHostArguments, RefusesWhatItCannotRead) {
  for (const auto& refused : std::vector<words>{
           {"--rate"}, {"--rate", "x"}, {"--rate", "0"}, {"--rate", "48000hz"}, {"--rate", "99999999999"},
           {"--driver"}, {"--unknown"}, {"extra"}, {"--stream", "--size", "0"}, {"--stream", "--size", "-48"},
           {"--stream", "--size", "huge"}, {"--stream", "--size", "99999999"}, {"--stream", "--seconds", "0"},
           {"--stream", "--seconds", "-1"}, {"--stream", "--seconds", "1e9"}, {"--stream", "--seconds", "nan"},
           {"--stream", "--play", ""}, {"--stream", "--received", ""}, {"--stream", "--list"},
           {"--stream", "--allow-dropouts", "-1"}, {"--stream", "--allow-dropouts", "some"},
           // Streaming words without --stream.
           {"--size", "largest"}, {"--play", "through"}, {"--machine", "m9v"}, {"--expect", "in.wav"},
           {"--allow-dropouts", "2"}, {"--floor-rule"}, {"--plugin", "p.so"}, {"--until-closed"},
           // A program needs a plug-in; a plug-in plays no file.
           {"--stream", "--program", "3"}, {"--stream", "--plugin", "p.so", "--program", "-1"},
           {"--stream", "--plugin", "p.so", "--program", "x"}, {"--stream", "--plugin", ""},
           {"--stream", "--plugin", "p.so", "--play", "tone.wav"}})
    EXPECT_FALSE(asiohost::parse_options(refused)) << ::testing::PrintToString(refused);
}

}  // namespace
