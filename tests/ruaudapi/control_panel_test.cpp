/*
 * Tests RuControlPanel, the launcher that starts the control panel program from the system folder.
 * The fixture installs a program under the control panel's file name; when run, it writes one line
 * with its arguments to record_path. started_with waits for that line and deletes the file, so
 * each launch in a loop is read on its own. The tests cover commands that start nothing, the item
 * list of command 3 with its copy bounds, launches by commands 1, 2 and 8, and the single error
 * box when the program is missing.
 */
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/file_names.h"
#include "common/product_identity.h"
#include "platform/core/machine_root.h"
#include "ruaudapi/ruaudapi.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/stand_in_program.h"

namespace {

namespace fs = std::filesystem;

class ControlPanelLauncher : public yelt::test::MachineTest {
 protected:
  fs::path record_path() const { return machine_.root() / "control_panel.txt"; }
  void install_control_panel() {
    yelt::test::install_stand_in_program(platform::system_folder(),
                                         common::linux_file_name(common::control_panel_file_name), record_path());
  }
  std::optional<std::string> started_with(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto line = yelt::test::wait_for_stand_in_record(record_path(), limit);
    fs::remove(record_path());
    return line;
  }
  // Count starts at -7 so a test can tell whether a command wrote it. The buffer is null.
  static ru_control_panel_record command(int number, int version = 1) {
    return {number, version, nullptr, -7, 0};
  }
};

TEST_F(ControlPanelLauncher, CommandTable) {
  // Commands that start nothing: their answer and the count they leave.
  struct row {
    int command;
    int version;
    int answer;
    int count;
  };
  yelt::test::MessageBoxRecorder boxes;
  install_control_panel();
  // For example, row{4, 1, 0, 0} answers 0 and sets count to 0, while row{5, 1, 0, -7} answers 0
  // and leaves count alone. The version matters: command 1 with version 2 and command 8 with
  // version 0 are refused with -1.
  for (const row& r : {row{1, 2, -1, -7}, row{8, 0, -1, -7}, row{4, 1, 0, 0}, row{5, 1, 0, -7}, row{6, 1, -1, -7},
                       row{7, 1, -1, -7}, row{0, 1, -1, -7}, row{9, 1, -1, -7}, row{-1, 1, -1, -7}}) {
    ru_control_panel_record record = command(r.command, r.version);
    EXPECT_EQ(RuControlPanel(&record), r.answer) << r.command << " v" << r.version;
    EXPECT_EQ(record.count, r.count) << r.command << " v" << r.version;
  }
  EXPECT_EQ(RuControlPanel(nullptr), -1);
  // The short 200 ms wait is enough here, because no row is expected to start the program.
  EXPECT_FALSE(started_with(std::chrono::milliseconds(200)).has_value());
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(ControlPanelLauncher, ItemListIsCutByLengthAndNeverOverrun) {
  // The literal is 21 bytes: three six-character items, each followed by a NUL.
  static constexpr char full[] = "Item 1\0Item 2\0Item 3";
  struct row {
    int length;
    int copied;
  };
  // Length bounds the copy exactly: 3 copies "Ite" and leaves buffer[3] as '#'. 40 copies only the
  // 21 bytes of the list. Count is 3 in every case.
  for (const row& r : {row{3, 3}, row{7, 7}, row{21, 21}, row{40, 21}}) {
    char buffer[48];
    std::memset(buffer, '#', sizeof buffer);
    ru_control_panel_record record = command(3);
    record.buffer = buffer;
    record.length = r.length;
    EXPECT_EQ(RuControlPanel(&record), 0);
    EXPECT_EQ(record.count, 3);
    EXPECT_EQ(std::memcmp(buffer, full, static_cast<size_t>(r.copied)), 0) << r.length;
    EXPECT_EQ(buffer[r.copied], '#') << r.length;
  }
}

TEST_F(ControlPanelLauncher, ItemListWithoutBufferOrLength) {
  char buffer[4] = {'#', '#', '#', '#'};
  // A zero or negative length writes nothing but still reports the item count.
  for (int length : {0, -5}) {
    ru_control_panel_record record = command(3);
    record.buffer = buffer;
    record.length = length;
    EXPECT_EQ(RuControlPanel(&record), 0);
    EXPECT_EQ(record.count, 3);
    EXPECT_EQ(buffer[0], '#');
  }
  ru_control_panel_record record = command(3);
  record.length = 8;
  // A positive length with no buffer is refused.
  EXPECT_EQ(RuControlPanel(&record), -1);
}

TEST_F(ControlPanelLauncher, StartsTheProgramAndOnItsAsioPageForCommandEight) {
  yelt::test::MessageBoxRecorder boxes;
  install_control_panel();
  struct row {
    int command;
    const char* line;
  };
  // Commands 1 and 2 start the program with no arguments. Command 8 passes "-asio".
  for (const row& r : {row{1, "args= root=yes probe=closed"}, row{2, "args= root=yes probe=closed"},
                       row{8, "args=-asio root=yes probe=closed"}}) {
    ru_control_panel_record record = command(r.command);
    EXPECT_EQ(RuControlPanel(&record), 0);
    EXPECT_EQ(started_with(), std::optional<std::string>(r.line)) << r.command;
  }
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(ControlPanelLauncher, MissingProgramShowsOneErrorBoxAndIsNeverFoundInTheCurrentFolder) {
  yelt::test::MessageBoxRecorder boxes;
  const fs::path planted = machine_.root() / "host";
  yelt::test::install_stand_in_program(planted, common::linux_file_name(common::control_panel_file_name),
                                       record_path());
  const fs::path previous = fs::current_path();
  // The program exists only in the current folder, so finding it there would make the launch
  // succeed.
  fs::current_path(planted);
  ru_control_panel_record record = command(1);
  const int answer = RuControlPanel(&record);
  // The folder is restored before any assertion, so a failing ASSERT cannot leave the process in
  // the planted folder.
  fs::current_path(previous);

  EXPECT_EQ(answer, -1);
  const auto shown = boxes.boxes();
  ASSERT_EQ(shown.size(), 1u);
  const platform::user::message_box& box = shown[0];
  EXPECT_EQ(box.caption, common::control_panel_title);
  EXPECT_EQ(box.text, "Cannot launch Ru Audio Control Panel.\nFile is not found.\nPlease, reinstall driver.\n");
  EXPECT_EQ(box.icon, platform::user::box_icon::error);
  EXPECT_EQ(box.buttons, platform::user::box_buttons::ok);
  EXPECT_FALSE(started_with(std::chrono::milliseconds(200)).has_value());
}

}  // namespace
