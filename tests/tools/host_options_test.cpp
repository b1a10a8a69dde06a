// The vst2host command line: what it accepts and what it refuses.
#include "tools/vst2host/host_options.h"

#include <gtest/gtest.h>

namespace {

using yelt::vst2host::parse_host_options;

// Every option is given once; the two --cc values come as frame:controller:value with frame 700
// first and frame 5 second, yet come back with 5 at index 0 and 700 at index 1, so the parser
// orders changes by frame, not by their place on the line.
TEST(Vst2HostOptions, ReadsEveryOptionAndSortsControlChanges) {
  std::string error;
  const auto options = parse_host_options({"p.so", "in.wav", "out.wav", "--block", "64", "--tempo", "90.5",
                                           "--signature", "3/4", "--program", "2", "--param", "1=0.25", "--cc",
                                           "700:7:64", "--cc", "5:1:127", "--instances", "3", "--threads",
                                           "--save-chunk", "s.bin", "--load-chunk", "l.bin", "--info", "--hold-until", "go"},
                                          error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->plugin, "p.so");
  EXPECT_EQ(options->input, "in.wav");
  EXPECT_EQ(options->output, "out.wav");
  EXPECT_EQ(options->block_size, 64);
  EXPECT_DOUBLE_EQ(options->tempo, 90.5);
  EXPECT_EQ(options->numerator, 3);
  EXPECT_EQ(options->denominator, 4);
  EXPECT_EQ(options->program, 2);
  ASSERT_EQ(options->parameters.size(), 1u);
  EXPECT_EQ(options->parameters[0].index, 1);
  EXPECT_FLOAT_EQ(options->parameters[0].value, 0.25f);
  ASSERT_EQ(options->changes.size(), 2u);
  EXPECT_EQ(options->changes[0].frame, 5u);
  EXPECT_EQ(options->changes[0].controller, 1);
  EXPECT_EQ(options->changes[1].frame, 700u);
  EXPECT_EQ(options->changes[1].value, 64);
  EXPECT_EQ(options->instances, 3);
  EXPECT_TRUE(options->own_threads);
  EXPECT_TRUE(options->info);
  // --hold-until with a name leaves hold false; only a bare --hold sets it, as the next parse
  // shows.
  EXPECT_FALSE(options->hold);
  EXPECT_EQ(options->save_chunk, "s.bin");
  EXPECT_EQ(options->load_chunk, "l.bin");
  EXPECT_EQ(options->hold_until, "go");
  // With --hold the plug-in path alone is accepted, with no input or output file, although a
  // plug-in with just one file is refused below.
  const auto held = parse_host_options({"p.so", "--hold", "--instances", "2"}, error);
  ASSERT_TRUE(held) << error;
  EXPECT_TRUE(held->hold);
  EXPECT_FALSE(held->editor);
  // --editor is accepted beside the input, the output and --save-chunk; the refused lines show it
  // cannot be combined with --instances, --threads, --hold or --hold-until.
  const auto editor = parse_host_options({"p.so", "in.wav", "out.wav", "--editor", "--save-chunk", "s.bin"}, error);
  ASSERT_TRUE(editor) << error;
  EXPECT_TRUE(editor->editor);
}

// Edge cases of each option: a block of 0 or 65537, an instance count of 17, a parameter value of
// 1.5, a negative parameter index and controller 128 all fall outside what the parser takes, while
// 64, 3, 0.25, 1 and 7 are accepted above.
TEST(Vst2HostOptions, RefusesBadLines) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"p.so", "in.wav"},
      {"p.so", "--block", "0"},
      {"p.so", "--block", "65537"},
      {"p.so", "--block", "12x"},
      {"p.so", "--block"},
      {"p.so", "--tempo", "nan"},
      {"p.so", "--tempo", "-1"},
      {"p.so", "--signature", "4"},
      {"p.so", "--signature", "4/0"},
      {"p.so", "--param", "1=1.5"},
      {"p.so", "--param", "-1=0.5"},
      {"p.so", "--param", "1"},
      {"p.so", "--cc", "10:128:1"},
      {"p.so", "--cc", "10:7"},
      {"p.so", "--cc", "10:7:1:1"},
      {"p.so", "--instances", "17"},
      {"p.so", "--hold", "--threads"},
      {"p.so", "--what"},
      {"p.so", "--editor", "--instances", "2"},
      {"p.so", "--editor", "--threads"},
      {"p.so", "--editor", "--hold"},
      {"p.so", "--editor", "--hold-until", "go"},
  };
  for (const auto& line : lines) {
    // A fresh error for each line, so a message left by an earlier case cannot pass the non-empty
    // check; shown names the failing line in the output.
    std::string error;
    std::string shown;
    for (const auto& word : line) shown += word + " ";
    EXPECT_FALSE(parse_host_options(line, error)) << shown;
    EXPECT_FALSE(error.empty()) << shown;
  }
}

}  // namespace
