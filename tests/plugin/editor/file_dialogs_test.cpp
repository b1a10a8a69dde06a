// The file dialogs' rules over a scripted dialog: what each dialog is asked
// to show, Cancel and empty names, the save dialog's extension, the folder
// browser's typed names, and the host's windows disabled while one runs.
#include <gtest/gtest.h>

#include "plugin/editor/YFileDialogs.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

using yelt::test::FakeWindowModality;

class ScriptedDialogs : public YFileDialogRunner {
 public:
  explicit ScriptedDialogs(FakeWindowModality& modality) : modality_(modality) {}
  DialogAnswer runFileDialog(const FileDialogRequest& request) override {
    fileRequests.push_back(request);
    // How many disable calls are still unmatched at the moment the dialog runs; 1 means the host's
    // windows were disabled once around the dialog, and it stays -1 if no dialog ran.
    disableCallsWhileShown = modality_.disableCalls - modality_.enableCalls;
    return answer;
  }
  DialogAnswer runFolderDialog(const FolderDialogRequest& request) override {
    folderRequests.push_back(request);
    disableCallsWhileShown = modality_.disableCalls - modality_.enableCalls;
    return answer;
  }

  DialogAnswer answer;
  std::vector<FileDialogRequest> fileRequests;
  std::vector<FolderDialogRequest> folderRequests;
  int disableCallsWhileShown = -1;

 private:
  // A reference to the fixture's modality, which is declared before `dialogs` so it is built first
  // and destroyed last.
  FakeWindowModality& modality_;
};

class FileDialogs : public ::testing::Test {
 protected:
  // Both hooks are installed for each test and reset to nullptr in the destructor, so no later
  // test keeps pointers to this fixture's destroyed members.
  FileDialogs() {
    YPlatformServices::setWindowModality(&modality);
    setFileDialogRunner(&dialogs);
  }
  ~FileDialogs() override {
    setFileDialogRunner(nullptr);
    YPlatformServices::setWindowModality(nullptr);
  }

  FakeWindowModality modality;
  ScriptedDialogs dialogs{modality};
  juce::Component owner;
};

TEST_F(FileDialogs, OpenAndSaveAskForTheDefaultFileUnderOneFilterWhileTheHostIsDisabled) {
  // A name longer than the old 260-character box is handed on whole.
  const juce::String longName = juce::String::repeatedString("b", 300) + ".qvb";
  const juce::File defaultFile("/banks/" + longName);
  // An accepted answer with a chosen path and no typed name.
  dialogs.answer = {true, "/banks/chosen.qvb", {}};
  juce::String path;
  ASSERT_TRUE(openFileDialog(&owner, defaultFile, "qvb", path));
  EXPECT_EQ(path, "/banks/chosen.qvb");
  EXPECT_EQ(dialogs.disableCallsWhileShown, 1);
  // Equal counts after the call: the host's windows were enabled again.
  EXPECT_EQ(modality.disableCalls, modality.enableCalls);
  ASSERT_TRUE(saveFileDialog(path, defaultFile, "qvb", &owner));
  ASSERT_EQ(dialogs.fileRequests.size(), 2u);
  for (const auto& request : dialogs.fileRequests) {
    EXPECT_EQ(request.owner, &owner);
    EXPECT_EQ(request.title, "QOV Plug-in");
    EXPECT_EQ(request.filterPattern, "*.qvb");
    // The default file is split into folder and name: "/banks/" plus the 304-character name gives
    // the folder /banks and the whole name.
    EXPECT_EQ(request.initialFolder, juce::File("/banks"));
    EXPECT_EQ(request.initialName, longName);
  }
  EXPECT_FALSE(dialogs.fileRequests[0].save);
  EXPECT_TRUE(dialogs.fileRequests[1].save);
}

TEST_F(FileDialogs, CancelAndEmptyNamesAnswerFalseAndLeaveThePath) {
  const juce::File defaultFile("/banks/a.qvb");
  // Three refusals: cancelled with a path, accepted with an empty path, and cancelled with a
  // folder and a typed name; open and save must each answer false without touching `path`.
  const DialogAnswer refusals[] = {{false, "/banks/x.qvb", {}}, {true, {}, {}}, {false, "/banks", "New"}};
  for (const auto& refusal : refusals) {
    dialogs.answer = refusal;
    juce::String path = "unchanged";
    EXPECT_FALSE(openFileDialog(&owner, defaultFile, "qvb", path));
    EXPECT_FALSE(saveFileDialog(path, defaultFile, "qvb", &owner));
    EXPECT_EQ(path, "unchanged");
  }
  // The folder browser refuses the same way, whether cancelled or accepted with no folder.
  dialogs.answer = {false, "/banks", "New"};
  juce::String folder = "unchanged";
  EXPECT_FALSE(browseForFolder(&owner, juce::File("/banks"), folder));
  dialogs.answer = {true, {}, {}};
  EXPECT_FALSE(browseForFolder(&owner, juce::File("/banks"), folder));
  EXPECT_EQ(folder, "unchanged");
  EXPECT_EQ(modality.disableCalls, modality.enableCalls);
}

TEST_F(FileDialogs, SavingAddsTheExtensionUnlessItIsThereExactly) {
  const struct {
    const char* chosen;
    const char* saved;
  } cases[] = {
      {"/banks/rock", "/banks/rock.qvb"},
      {"/banks/rock.qvb", "/banks/rock.qvb"},
      {"/banks/rock.QVB", "/banks/rock.QVB.qvb"},  // letter case counts
      {"/banks/rock.qvp", "/banks/rock.qvp.qvb"},
      {"/banks/v1.2/rock", "/banks/v1.2/rock.qvb"},
      {"/banks/rock.", "/banks/rock..qvb"},
  };
  // The extension is added unless the path ends in exactly ".qvb": ".QVB" and ".qvp" get it
  // appended, a dot in a folder name is ignored, and a trailing dot gives "..qvb".
  for (const auto& c : cases) {
    dialogs.answer = {true, c.chosen, {}};
    juce::String path;
    ASSERT_TRUE(saveFileDialog(path, juce::File("/banks/a.qvb"), "qvb", &owner)) << c.chosen;
    EXPECT_EQ(path, c.saved) << c.chosen;
  }
}

// A typed relative name is joined under the returned folder, while an absolute typed name such as
// "/elsewhere/mine" replaces the folder.
TEST_F(FileDialogs, TheFolderBrowserTakesTypedNamesInsideTheReturnedFolder) {
  const struct {
    DialogAnswer answer;
    const char* folder;
  } cases[] = {
      {{true, "/banks", {}}, "/banks"},
      {{true, "/banks", "New banks"}, "/banks/New banks"},
      {{true, "/banks", "/elsewhere/mine"}, "/elsewhere/mine"},
  };
  for (const auto& c : cases) {
    dialogs.answer = c.answer;
    juce::String folder;
    ASSERT_TRUE(browseForFolder(&owner, juce::File("/start"), folder)) << c.folder;
    EXPECT_EQ(folder, c.folder);
  }
  // A typed relative name with no folder to take it in answers nothing.
  dialogs.answer = {true, {}, "New banks"};
  juce::String folder;
  EXPECT_FALSE(browseForFolder(&owner, juce::File("/start"), folder));
  // The request that is checked comes from the first case, started at /start.
  ASSERT_FALSE(dialogs.folderRequests.empty());
  EXPECT_EQ(dialogs.folderRequests[0].title, "QOV Plug-in");
  EXPECT_EQ(dialogs.folderRequests[0].initialFolder, juce::File("/start"));
  EXPECT_EQ(dialogs.folderRequests[0].owner, &owner);
}

}  // namespace
