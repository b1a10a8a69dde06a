// The machine host's script lines that make the interface play MIDI and
// change its controls, beside the foot-switch lines.

#include <gtest/gtest.h>

#include <string>

#include "sim/host/script_text.h"

namespace {

TEST(HostScriptText, MidiAndSettingLinesBecomeTheirActions) {
  std::string error;
  // Each line is a millisecond, a keyword and its arguments. The midi bytes are hex in either
  // case, so 7d is 0x7D, and # starts a comment. A setting line gives an index and a value.
  const auto steps = sim::host::parse_script("5 midi 90 3C 64\n7 midi F0 7d 7F 48 20 7F F7 # a press\n"
                                             "9 setting 2 0\n11 setting 3 127\n12 switch 0 down\n",
                                             error);
  ASSERT_TRUE(steps) << error;
  ASSERT_EQ(steps->size(), 5u);
  EXPECT_EQ((*steps)[0].at_ms, 5u);
  EXPECT_EQ((*steps)[0].action.kind, sim::script_action_kind::raw_midi);
  EXPECT_EQ((*steps)[0].action.bytes, (std::vector<std::uint8_t>{0x90, 0x3C, 0x64}));
  EXPECT_EQ((*steps)[1].action.bytes, (std::vector<std::uint8_t>{0xF0, 0x7D, 0x7F, 0x48, 0x20, 0x7F, 0xF7}));
  EXPECT_EQ((*steps)[2].action.kind, sim::script_action_kind::setting);
  EXPECT_EQ((*steps)[2].action.index, 2);
  EXPECT_EQ((*steps)[2].action.value, 0u);
  EXPECT_EQ((*steps)[3].action.index, 3);
  EXPECT_EQ((*steps)[3].action.value, 127u);
  EXPECT_EQ((*steps)[4].action.kind, sim::script_action_kind::foot_switch);
}

TEST(HostScriptText, MalformedMidiAndSettingLinesAreRefusedWithTheirLine) {
  // The refused lines: no bytes; no leading status byte; three digits; an 0x prefix; non-hex;
  // setting index 4 (2 and 3 pass); value 128; no value; a negative index.
  for (const char* line : {"5 midi", "5 midi 3C 64", "5 midi 90 3C6", "5 midi 90 0x3", "5 midi 90 GG",
                           "5 setting 4 0", "5 setting 2 128", "5 setting 2", "5 setting -1 0"}) {
    std::string error;
    EXPECT_FALSE(sim::host::parse_script(std::string("1 switch 0 up\n") + line + "\n", error)) << line;
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << line << ": " << error;
  }
}

}  // namespace
