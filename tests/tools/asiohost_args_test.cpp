// The test ASIO host's command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/asiohost/asio_host.h"

namespace {

TEST(AsioHostArguments, ReadsItsOptionsAndRefusesTheRest) {
  const auto all = asiohost::parse_options(
      std::vector<std::string>{"--driver", "YELT M9v P3.4e ASIO", "--rate", "96000", "--no-panel", "--list"});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->driver, "YELT M9v P3.4e ASIO");
  EXPECT_EQ(all->new_rate, 96000.0);
  EXPECT_FALSE(all->control_panel);
  EXPECT_TRUE(all->list_only);
  const auto none = asiohost::parse_options(std::vector<std::string>{});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->new_rate, 44100.0);
  EXPECT_TRUE(none->control_panel);
  for (const auto& refused : std::vector<std::vector<std::string>>{
           {"--rate"}, {"--rate", "x"}, {"--rate", "0"}, {"--rate", "48000hz"}, {"--rate", "99999999999"},
           {"--driver"}, {"--unknown"}, {"extra"}})
    EXPECT_FALSE(asiohost::parse_options(refused)) << refused[0] << (refused.size() > 1 ? " " + refused[1] : "");
}

}  // namespace
