// The patch page on a real processor's controller when the disk refuses:
// a bank file that became a folder with something in it cannot be deleted,
// a bank file another program removed cannot be renamed. Each command
// answers 0 and the page's lists and marks stay as they were.
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/controller/EditorControllerLink.h"
#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/editor/SectionPatch.h"
#include "tests/plugin/dsp_main_fixture.h"

namespace dsptest {
namespace {

namespace cmd = InstCommand;

// Passes every call to the instance's controller and keeps the answers.
class AnsweredCommands : public EditorControllerLink {
 public:
  // Wraps the processor's own link so that the page talks to the real controller while the test
  // sees each answer.
  explicit AnsweredCommands(EditorControllerLink& real_) : real(real_) {}
  // Records the command number with its answer, in call order.
  int dispatchCommand(int command, int a, int b, int c, void* data) override {
    const int answer = real.dispatchCommand(command, a, b, c, data);
    answers.emplace_back(command, answer);
    return answer;
  }
  void sendInstContMes(InstContMesBase* message) override { real.sendInstContMes(message); }
  void setEditorOpen(bool open) override { real.setEditorOpen(open); }
  void setTunerPageShown(bool shown) override { real.setTunerPageShown(shown); }
  // Gives the first recorded answer to that command, or -1 if the command was never sent.
  int answerTo(int command) const {
    for (const auto& [number, answer] : answers)
      if (number == command) return answer;
    return -1;
  }
  std::vector<std::pair<int, int>> answers;

 private:
  EditorControllerLink& real;
};

// What the page shows: every cell's text and both marks.
struct Shown {
  juce::StringArray banks, patches;
  int bankRow, patchRow, patchColumn;
  bool operator==(const Shown&) const = default;
};

// Collects the selection marks, the bank names from column 0, and every patch cell column by
// column, so that two snapshots compare in full.
Shown shown(SectionPatch& page) {
  Shown s{{}, {}, page.getBankTable().getSelectedRow(), page.getPatchTable().getSelectedRow(),
          page.getPatchTable().getSelectedColumn()};
  EditableTable& banks = page.getBankTable();
  for (int r = 0; r < banks.numRows; ++r) s.banks.add(banks.getCellText(r, 0));
  EditableTable& patches = page.getPatchTable();
  for (int c = 0; c < patches.numColumns; ++c)
    for (int r = 0; r < patches.numRows; ++r) s.patches.add(patches.getCellText(r, c));
  return s;
}

class PatchPageOnDisk : public DspMainTest {
 protected:
  // Three banks of 128 identical records each. Selecting bank 1 before the page is built makes
  // Studio current when the page opens. Clearing the answers leaves only the commands that a test
  // itself triggers.
  PatchPageOnDisk() {
    writeBank("Live", std::vector<recordtest::Bytes>(128, chainRecord("live", {"Octave"})));
    writeBank("Studio", std::vector<recordtest::Bytes>(128, chainRecord("studio", {"Octave"})));
    writeBank("Zoo", std::vector<recordtest::Bytes>(128, chainRecord("zoo", {"Octave"})));
    EXPECT_TRUE(processor.ensureInitialised());
    EXPECT_TRUE(processor.getPatchManager().selectBank(1));
    link = std::make_unique<AnsweredCommands>(*processor.getController());
    page = std::make_unique<SectionPatch>(*link);
    link->answers.clear();
  }
  // Destroys the page first, while the link it was built on still lives.
  ~PatchPageOnDisk() override { page.reset(); }

  DspMain processor;
  std::unique_ptr<AnsweredCommands> link;
  std::unique_ptr<SectionPatch> page;
};

TEST_F(PatchPageOnDisk, TheShownListsComeFromTheBankFolder) {
  const Shown before = shown(*page);
  EXPECT_EQ(before.banks, juce::StringArray({"Live", "Studio", "Zoo"}));
  EXPECT_EQ(before.bankRow, 1);
  // Studio is row 1, and its patches carry its records' names.
  EXPECT_TRUE(before.patches[0].startsWith("studio"));
}

TEST_F(PatchPageOnDisk, DeletingABankWhoseFileBecameAFullFolderChangesNothing) {
  // Replacing the bank file with a non-empty folder makes the delete fail on disk.
  std::filesystem::remove(bankPath("Studio"));
  std::filesystem::create_directory(bankPath("Studio"));
  std::ofstream(bankPath("Studio") / "inside") << "kept";
  const Shown before = shown(*page);

  page->getButton(SectionPatch::deleteBankButton).triggerClick();
  // Pumps the message loop so the click is handled before anything is checked.
  pumpMessages();

  EXPECT_EQ(link->answerTo(cmd::deleteBank), 0);
  EXPECT_EQ(shown(*page), before);
  EXPECT_EQ(processor.getPatchManager().getBankNames().size(), 3);
  EXPECT_EQ(processor.getPatchManager().getCurrentBank(), 1);
  EXPECT_TRUE(std::filesystem::exists(bankPath("Studio") / "inside"));
}

TEST_F(PatchPageOnDisk, RenamingABankWhoseFileWasRemovedChangesNothing) {
  // The rename finds no file to move, so the page must refuse it and leave everything as it was.
  std::filesystem::remove(bankPath("Studio"));
  const Shown before = shown(*page);

  EXPECT_FALSE(page->textChangeRequest(page->getBankTable(), "Stage", 0, 1));
  pumpMessages();

  EXPECT_EQ(link->answerTo(cmd::renameCurrentBank), 0);
  EXPECT_EQ(shown(*page), before);
  EXPECT_EQ(processor.getPatchManager().getBankNames(), juce::StringArray({"Live", "Studio", "Zoo"}));
  EXPECT_FALSE(std::filesystem::exists(bankPath("Stage")));
}

}  // namespace
}  // namespace dsptest
