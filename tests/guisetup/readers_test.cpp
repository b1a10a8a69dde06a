// The setup program's readers of outside text: the command line, the INF's
// hardware-ID section, the stored OEM INFs' heads, and the co-installer
// list's editing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/product_identity.h"
#include "guisetup/coinstaller_list.h"
#include "guisetup/command_options.h"
#include "guisetup/hardware_id_list.h"
#include "guisetup/oem_inf_scan.h"

namespace {

using strings = std::vector<std::string>;

// Each case is a full command line and the fields parse_command_line is expected to set; a null id
// means no hardware_id at all.
TEST(CommandOptions, OptionsAreWholeTokensAndTheRunProgramKeepsTheRest) {
  const struct {
    const char* line;
    bool quiet, uninstall, coinstaller, no_asio;
    const char* id;  // null: none
    const char* program;
    const char* arguments;
  } cases[] = {
      {"", false, false, false, false, nullptr, "", ""},
      {"/q /u", true, true, false, false, nullptr, "", ""},
      {"  /q\t/noasio  /setup ", true, false, false, true, nullptr, "", ""},
      {"/coinstaller /id:USB\\VID_F1E7&PID_0390 more words", false, false, true, false, "USB\\VID_F1E7&PID_0390", "",
       ""},
      {"/q /run:/usr/bin/tool /u /q --flag", true, false, false, false, nullptr, "/usr/bin/tool", "/u /q --flag"},
      {"/run:/u/prog", false, false, false, false, nullptr, "/u/prog", ""},
      {"/quiet /unattended x/u /q2", false, false, false, false, nullptr, "", ""},
      {"/id:", false, false, false, false, nullptr, "", ""},
      {"/id:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false, false, false, false,
       nullptr, "", ""},
  };
  // The flags only match whole tokens, so "/quiet", "x/u" and "/q2" set nothing. After a "/run:"
  // token the rest of the line is kept as its arguments, even the "/u" and "/q" there. "/u" inside
  // the "/run:" path is not a flag. An empty or overlong "/id:" yields no id.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto options = guisetup::parse_command_line(c.line);
    EXPECT_EQ(options.quiet, c.quiet);
    EXPECT_EQ(options.uninstall, c.uninstall);
    EXPECT_EQ(options.coinstaller, c.coinstaller);
    EXPECT_EQ(options.no_asio, c.no_asio);
    EXPECT_EQ(options.hardware_id.has_value(), c.id != nullptr);
    // The value is compared only when both sides have one, so a wrong has_value fails once and
    // nothing is dereferenced.
    if (c.id != nullptr && options.hardware_id) {
      EXPECT_EQ(*options.hardware_id, c.id);
    }
    EXPECT_EQ(options.run_program, c.program);
    EXPECT_EQ(options.run_arguments, c.arguments);
  }
}

// Builds one marked section of count lines whose quoted values run ID0, ID1 and so on, for the
// length limit below.
std::string numbered_ids(int count) {
  std::string text = "; $setup: begin\n";
  for (int i = 0; i < count; ++i) text += "%D%=Install,\"ID" + std::to_string(i) + "\"\n";
  return text + "; $setup: end\n";
}

// Only lines between the begin and end markers count. A CRLF ending is accepted, and a line with
// no quote or an unclosed quote is skipped. A section with no end marker runs to the end of the
// text. An empty value and the 68-character value are dropped, while 67 characters are kept. The
// long comment line still ends its section with the marker at its tail, and a quote after 300
// spaces gives no id.
TEST(HardwareIdList, MarkedSectionsGiveTheirIds) {
  const std::string overlong(68, 'L');
  const struct {
    std::string text;
    strings ids;
  } cases[] = {
      {"%D%=I,\"OUTSIDE\"\n; $setup: begin\n%D%=I,\"A\"\r\nno quote here\n; $setup: end\n%D%=I,\"AFTER\"\n", {"A"}},
      {"; $setup: begin\nx,\"ONE\"\n; $setup: end\n\n; $setup: begin\ny , z,\"TWO\" tail\n; $setup: end\n", {"ONE", "TWO"}},
      {"; $setup: begin\nx,\"RUNS\"\nx,\"TO THE END\"", {"RUNS", "TO THE END"}},
      {"; $setup: begin\nx,\"NOT CLOSED\nx,\"B\"\n", {"B"}},
      {"; $setup: begin\nx,\"\"\nx,\"" + overlong + "\"\nx,\"" + std::string(67, 'K') + "\"\nx,\"C\"\n",
       {std::string(67, 'K'), "C"}},
      {"; $setup: begin\n; " + std::string(300, 'x') + " ; $setup: end\nx,\"AFTER LONG\"\n", {}},
      {"; $setup: begin\nx,\"" + std::string(300, ' ') + ",\"NOT AN ID\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(guisetup::read_hardware_id_list(c.text), c.ids);
  }
  // Of 130 ids in one section, the first 127 are kept: ID0 to ID126.
  const strings many = guisetup::read_hardware_id_list(numbered_ids(130));
  ASSERT_EQ(many.size(), 127u);
  EXPECT_EQ(many.back(), "ID126");
}

// package_inf is set when the driver service name appears in the head. hardware_ids holds indexes
// into ids, so a match on the second id gives {1}.
TEST(OemInfScan, FindsThePackageAndItsIdsWithinTheBytesRead) {
  const strings ids = {"USB\\VID_F1E7&PID_0390", "USB\\VID_F1E7&PID_0391"};
  const auto own = guisetup::scan_oem_inf_head(std::string("x ") + common::driver_service_name, ids);
  EXPECT_TRUE(own.package_inf);
  const auto other = guisetup::scan_oem_inf_head("a,\"USB\\VID_F1E7&PID_0391\"", ids);
  EXPECT_FALSE(other.package_inf);
  EXPECT_EQ(other.hardware_ids, (std::vector<std::size_t>{1}));
  // Past the first 2048 bytes nothing counts.
  const std::string late = std::string(2040, ' ') + common::driver_product_name;
  EXPECT_FALSE(guisetup::scan_oem_inf_head(late, ids).package_inf);
  // A head that holds no terminator is read only as far as it goes.
  const std::string cut = std::string("USB\\VID_F1E7&PID_039");
  // The text is a prefix of an id with no closing quote, so no id matches it.
  EXPECT_TRUE(guisetup::scan_oem_inf_head(std::string_view(cut.data(), cut.size()), ids).hardware_ids.empty());
}

// list_with_coinstaller returns the list to write, or nothing when the entry is already there.
// list_without_coinstaller picks keep, write or remove_value, based on what is left.
TEST(CoinstallerList, RegisteringAndUnregisteringKeepTheOtherEntriesWhole) {
  const std::string entry = guisetup::coinstaller_entry();
  EXPECT_EQ(entry, std::string(common::coinstaller_file_name) + ",CoInstProc");
  // A missing value, or one of another type, is treated like an empty list.
  EXPECT_EQ(guisetup::list_with_coinstaller(std::nullopt), strings{entry}) << "missing or of another type";
  EXPECT_EQ(guisetup::list_with_coinstaller(strings{}), strings{entry}) << "empty";
  EXPECT_FALSE(guisetup::list_with_coinstaller(strings{"a.dll,P", entry})) << "already listed";
  EXPECT_EQ(guisetup::list_with_coinstaller(strings{"a.dll,P"}), (strings{"a.dll,P", entry}));
  // Registered twice: one entry.
  const auto once = *guisetup::list_with_coinstaller(strings{"a.dll,P"});
  EXPECT_FALSE(guisetup::list_with_coinstaller(once));
  // A list longer than 2048 bytes stays whole.
  strings big;
  for (int i = 0; i < 100; ++i) big.push_back("other" + std::to_string(i) + ".dll,CoDeviceInstall");
  // The 100 entries are built to pass 2048 bytes, so neither edit cuts or drops the tail of a long
  // list.
  ASSERT_GT(guisetup::multi_string_bytes(big), 2048u);
  auto grown = *guisetup::list_with_coinstaller(big);
  EXPECT_EQ(grown.size(), 101u);
  auto shrunk = guisetup::list_without_coinstaller(grown);
  EXPECT_EQ(shrunk.action, guisetup::list_change::kind::write);
  EXPECT_EQ(shrunk.list, big);

  // With the entry absent, the value is kept as it stands.
  EXPECT_EQ(guisetup::list_without_coinstaller(strings{"a.dll,P"}).action, guisetup::list_change::kind::keep);
  EXPECT_EQ(guisetup::list_without_coinstaller(strings{entry}).action, guisetup::list_change::kind::remove_value);
  const auto one_letter = guisetup::list_without_coinstaller(strings{"x", entry});
  EXPECT_EQ(one_letter.action, guisetup::list_change::kind::write) << "\"x\\0\\0\" is 3 bytes";
  // Removing the entry leaves only an empty string, which counts as empty, so the value is removed
  // rather than written.
  EXPECT_EQ(guisetup::list_without_coinstaller(strings{"", entry}).action, guisetup::list_change::kind::remove_value);
}

}  // namespace
