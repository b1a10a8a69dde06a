// The bank folder: scanning with the order files, the bank file operations
// with their names, the current bank, and two managers on one folder.
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "common/safe_replace.h"
#include "plugin/core/foundation/SettingsFiles.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/patch/BankOrderFile.h"
#include "plugin/core/patch/PatchManager.h"
#include "tests/plugin/patch/bank_test_support.h"

namespace {

using recordtest::Bytes;

// Captures juce::Logger output while it is alive by installing itself as the current logger. The
// destructor removes it, so it must not outlive the scope that uses it.
struct RecordingLogger : juce::Logger {
  RecordingLogger() { juce::Logger::setCurrentLogger(this); }
  ~RecordingLogger() override { juce::Logger::setCurrentLogger(nullptr); }
  void logMessage(const juce::String& message) override { messages.add(message); }
  juce::StringArray messages;
};

// An I/O hook on which every write fails with EIO, so any bank write the manager makes through it
// fails; other calls keep the base behaviour.
struct FailingWrites : common::file_io {
  ssize_t write(int, const void*, std::size_t) override {
    errno = EIO;
    return -1;
  }
};

// Bank tests with a default PatchManager. The destructor drops the GlobalData singleton so that
// settings read in one test do not carry into the next.
class BankFolder : public patchtest::BankTest {
protected:
  ~BankFolder() override { YLazySingleton<GlobalData>::deleteInstance(); }
  // Builds a StringArray from literals to compare with getBankNames.
  juce::StringArray list(std::initializer_list<const char*> names) {
    juce::StringArray array;
    for (const char* n : names) array.add(n);
    return array;
  }
  juce::File file(const std::filesystem::path& path) const { return juce::File(juce::String(path.string())); }
  PatchManager manager;
};

TEST_F(BankFolder, TheScanListsValidBanksInNameOrderAndSelectsTheFirst) {
  writeBank("c");
  writeBank("a");
  writeBank("b");
  // The 100 zero bytes fail the bank check and the scan skips them, just as it skips the valid
  // bank under a .txt name and the bank in a subfolder.
  patchtest::writeBytes(bankPath("broken"), Bytes(100, 0));
  patchtest::writeBytes(folder / "notabank.txt", patchtest::namedBank("t"));
  std::filesystem::create_directories(folder / "sub");
  patchtest::writeBytes(folder / "sub" / "d.qvb", patchtest::namedBank("d"));
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  EXPECT_EQ(manager.getBankNames(), list({"a", "b", "c"}));
  EXPECT_EQ(manager.getCurrentBank(), 0);
  EXPECT_EQ(manager.getCurrentBankPath(), file(bankPath("a")).getFullPathName());
  // The first bank is read as soon as it is selected: slot 5's name comes from namedBank("a").
  EXPECT_EQ(manager.getPatchNames()[5], "a5");
  // The import of the broken file fails, and its alert appears only after pending messages are
  // pumped.
  EXPECT_FALSE(manager.importBank(file(bankPath("broken"))));
  yelt::test::pumpMessages();
  EXPECT_EQ(alerts.messages, std::vector<juce::String>{"Invalid Bank Data."});
}

// Runs `inside` once from within a bank's save, the manager's lock held.
struct InsideSave : common::file_io {
  std::function<void()> inside;
  // std::exchange empties inside before running it, so only the first sync triggers the callback
  // and a sync nested inside it does not run it again.
  int sync(int fd) override {
    if (auto run = std::exchange(inside, nullptr)) run();
    return common::file_io::sync(fd);
  }
};

TEST_F(BankFolder, AlertsRaisedUnderTheManagersLockShowOnlyAfterItsRelease) {
  writeBank("a");
  const auto broken = machine_.root() / "broken.qvb";
  patchtest::writeBytes(broken, Bytes(100, 0));
  const std::vector<juce::String> shown{"Invalid Bank Data."};
  // On the message thread: not inside the call that raised it.
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  // The alert is posted rather than shown inside importBank itself, so messages stay empty until
  // they are pumped.
  EXPECT_FALSE(manager.importBank(file(broken)));
  EXPECT_TRUE(alerts.messages.empty());
  yelt::test::pumpMessages();
  EXPECT_EQ(alerts.messages, shown);

  // On a host thread that keeps holding the lock: not before it lets go.
  alerts.messages.clear();
  InsideSave io;
  // This manager uses the hooked I/O, so the callback runs in the middle of createBank's save on
  // the host thread.
  PatchManager held(&io);
  ASSERT_TRUE(held.setBankFolder(folderText()));
  std::promise<void> raised, goOn;
  // Runs on the host thread during the save. The nested importBank raises the alert, then the
  // callback blocks until the main thread releases it, so createBank keeps the manager's lock all
  // that time.
  io.inside = [&] {
    EXPECT_FALSE(held.importBank(file(broken)));
    raised.set_value();
    goOn.get_future().wait();
  };
  std::thread host([&] { EXPECT_TRUE(held.createBank()); });
  raised.get_future().wait();
  // Pumping 200 rounds gives the alert every chance to show while the host thread is parked.
  yelt::test::pumpMessages(200);
  EXPECT_TRUE(alerts.messages.empty()) << "shown while the host thread held the manager's lock";
  goOn.set_value();
  host.join();
  yelt::test::pumpMessages();
  EXPECT_EQ(alerts.messages, shown);
  // No alert was recorded as shown off the message thread.
  EXPECT_EQ(alerts.offMessageThread, 0);
}

TEST_F(BankFolder, TheOrderFileLeadsUnknownAndRepeatedEntriesAside) {
  for (const char* name : {"a", "b", "c", "d"}) writeBank(name);
  // Entries: c, a file that does not exist, a with a backslash folder part, and c again. Unknown
  // and repeated entries are skipped, and banks the file does not name follow in listing order.
  writeOrder("QOVOrderInf.xml", {"c.qvb", "nothing.qvb", "sub\\a.qvb", "c.qvb"});
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  // c where it is first named, a after it (its folder part is ignored), then the rest.
  EXPECT_EQ(manager.getBankNames(), list({"c", "a", "b", "d"}));
  // The user's own file wins once it exists: moving writes it.
  ASSERT_TRUE(manager.moveBank(3, 0));
  // Saving writes the user's own QOVOrderInf_tester.xml next to QOVOrderInf.xml, and a second
  // manager's scan then uses it.
  ASSERT_TRUE(manager.saveBankOrder());
  EXPECT_TRUE(file(folder / "QOVOrderInf_tester.xml").existsAsFile());
  PatchManager other;
  ASSERT_TRUE(other.setBankFolder(folderText()));
  EXPECT_EQ(other.getBankNames(), list({"d", "c", "a", "b"}));
  // An unreadable order file leaves the listing order.
  patchtest::writeBytes(folder / "QOVOrderInf_tester.xml", Bytes{'<', 'x'});
  // The rescan falls back to plain name order, not to QOVOrderInf.xml's c-first order, which no
  // longer shows.
  ASSERT_TRUE(other.setBankFolder(folderText()));
  EXPECT_EQ(other.getBankNames(), list({"a", "b", "c", "d"}));
}

TEST(BankOrder, TheTrackedBankFollowsItsName) {
  // Each case holds the names from an order file, the tracked index before applyOrder, the
  // expected list, and the tracked index after.
  const struct {
    std::vector<const char*> names;
    int tracked;
    std::vector<const char*> expected;
    int expectedTracked;
  } cases[] = {
      {{"c"}, 2, {"c", "a", "b", "d"}, 0},
      {{"c"}, 1, {"c", "a", "b", "d"}, 2},
      {{"c"}, 3, {"c", "a", "b", "d"}, 3},
      {{"d", "b"}, -1, {"d", "b", "a", "c"}, -1},
      {{"x"}, 1, {"a", "b", "c", "d"}, 1},
  };
  // For example, names {c} with tracked 2: c moves to the front, giving c,a,b,d, and the tracked
  // bank c is now at 0. With tracked 1 (b), the index shifts to 2. An unknown name x leaves both
  // the list and the index as they were, and -1 stays -1.
  for (const auto& c : cases) {
    juce::StringArray list{"a", "b", "c", "d"};
    juce::StringArray names;
    for (const char* n : c.names) names.add(n);
    int tracked = c.tracked;
    // applyOrder reorders list in place and rewrites tracked to the new index of the same bank.
    BankOrderFile::applyOrder(list, tracked, names);
    juce::StringArray expected;
    for (const char* n : c.expected) expected.add(n);
    EXPECT_EQ(list, expected);
    EXPECT_EQ(tracked, c.expectedTracked);
  }
}

TEST_F(BankFolder, TheOrderFileIsWrittenAsTheFormatSays) {
  writeBank("b");
  writeBank("a");
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  ASSERT_TRUE(manager.saveBankOrder());
  const juce::String text = file(folder / "QOVOrderInf_tester.xml").loadFileAsString();
  // The declaration comes first. Then comes BankOrderInf_Setting, whose first child is BankListNum
  // holding the bank count, 2, and whose BankList holds one entry per bank in list order, so b.qvb
  // comes second even though it was written first.
  EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  auto root = juce::parseXML(text);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->getTagName(), "BankOrderInf_Setting");
  EXPECT_EQ(root->getChildElement(0)->getTagName(), "BankListNum");
  EXPECT_EQ(root->getChildElement(0)->getAllSubText(), "2");
  auto* banks = root->getChildByName("BankList");
  ASSERT_NE(banks, nullptr);
  ASSERT_EQ(banks->getNumChildElements(), 2);
  EXPECT_EQ(banks->getChildElement(1)->getAllSubText(), "b.qvb");
}

TEST_F(BankFolder, ScansFollowBanksThatOthersDeleted) {
  for (const char* name : {"a", "b", "c"}) writeBank(name);
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  ASSERT_TRUE(manager.selectBank(2));
  std::filesystem::remove(bankPath("a"));  // before the current one
  ASSERT_TRUE(manager.scanBankFolder());
  EXPECT_EQ(manager.getBankNames(), list({"b", "c"}));
  // The current bank c moves from index 2 to 1 once a, which came before it, is gone, and its
  // patch names are still c's.
  EXPECT_EQ(manager.getCurrentBank(), 1);
  EXPECT_EQ(manager.getPatchNames()[0], "c0");
  std::filesystem::remove(bankPath("c"));  // the current one
  ASSERT_TRUE(manager.scanBankFolder());
  // With the current bank gone, the first bank becomes current and is read.
  EXPECT_EQ(manager.getCurrentBank(), 0);
  EXPECT_EQ(manager.getPatchNames()[0], "b0");
}

TEST_F(BankFolder, NewBanksTakeTheFirstFreeNumber) {
  writeBank("00000000");
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  ASSERT_TRUE(manager.createBank());
  // The new bank takes the first free number after 00000000 and becomes current.
  EXPECT_EQ(manager.getBankNames(), list({"00000000", "00000001"}));
  EXPECT_EQ(manager.getCurrentBank(), 1);
  // 128 blank records, byte for byte.
  const Bytes blank = patchtest::readBytes(std::filesystem::path(YELT_PATCH_FIXTURES) / "blank_patch_record.bin");
  // The file matches, byte for byte, a bank of 128 copies of the blank record fixture.
  EXPECT_EQ(patchtest::readBytes(bankPath("00000001")), recordtest::bank(std::vector<Bytes>(128, blank)));
  // A failed write lists nothing.
  FailingWrites failing;
  PatchManager broken(&failing);
  ASSERT_TRUE(broken.setBankFolder(folderText()));
  EXPECT_FALSE(broken.createBank());
  EXPECT_EQ(broken.getBankNames(), list({"00000000", "00000001"}));
  // A second failing attempt also adds nothing, so the list stays at two names.
  EXPECT_FALSE(broken.createBank());
  EXPECT_EQ(broken.getBankNames().size(), 2);
}

TEST_F(BankFolder, ImportsTakeTheNextFreeNumberedName) {
  writeBank("x");
  writeBank("X_0000");  // names collide whatever their letter case
  const std::filesystem::path outside = machine_.root() / "outside";
  std::filesystem::create_directories(outside);
  patchtest::writeBytes(outside / "x.qvb", patchtest::namedBank("new"));
  patchtest::writeBytes(outside / "y.bank", patchtest::namedBank("why"));
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  // The copy is named x_0001 because x and, ignoring case, x_0000 are both taken. It becomes
  // current, so its patch names are the ones read.
  ASSERT_TRUE(manager.importBank(file(outside / "x.qvb")));
  EXPECT_EQ(manager.getBankNames(), list({"X_0000", "x", "x_0001"}));
  EXPECT_EQ(manager.getPatchNames()[0], "new0");
  // A file with another extension is imported under its stem as a .qvb, with its bytes unchanged,
  // and becomes the fourth bank.
  ASSERT_TRUE(manager.importBank(file(outside / "y.bank")));
  EXPECT_EQ(manager.getBankNames()[3], "y");
  EXPECT_EQ(manager.getPatchNames()[0], "why0");
  EXPECT_EQ(patchtest::readBytes(bankPath("y")), patchtest::namedBank("why"));
  FailingWrites failing;
  PatchManager broken(&failing);
  ASSERT_TRUE(broken.setBankFolder(folderText()));
  // With writes failing, the import is refused and four banks remain.
  EXPECT_FALSE(broken.importBank(file(outside / "x.qvb")));
  EXPECT_EQ(broken.getBankNames().size(), 4);
}

TEST_F(BankFolder, RenamingNeedsAPlainFreeName) {
  writeBank("a");
  writeBank("Bass");
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  // Refused: a name that differs from an existing one only in case, the empty name, the dot names,
  // names with either slash, and a name containing a tab.
  for (const char* name : {"bass", "", ".", "..", "x/y", "x\\y", "tab\tname"})
    EXPECT_FALSE(manager.renameBank(1, name)) << name;
  EXPECT_EQ(manager.getBankNames(), list({"Bass", "a"}));
  // Index 2 is one past the end of two banks.
  EXPECT_FALSE(manager.renameBank(2, "c"));
  EXPECT_FALSE(manager.renameBank(-1, "c"));
  // After the rename, the current bank is the renamed one at index 1, with a's patches, and a.qvb
  // no longer exists.
  ASSERT_TRUE(manager.renameBank(1, "Clean"));
  EXPECT_EQ(manager.getBankNames(), list({"Bass", "Clean"}));
  EXPECT_EQ(manager.getCurrentBank(), 1);
  EXPECT_EQ(manager.getPatchNames()[0], "a0");
  EXPECT_FALSE(std::filesystem::exists(bankPath("a")));
}

// An array filled before (the foot switch's steps keep theirs) holds the
// list after every change, whatever it held.
TEST_F(BankFolder, AListFilledAgainInPlaceFollowsEveryChange) {
  for (const char* name : {"a", "b", "c"}) writeBank(name);
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  // kept starts longer than the list and holds stale entries, so each copy must both overwrite
  // entries and drop the extra ones.
  juce::StringArray kept = list({"stale", "a", "x", "y", "z"});
  // The first change does nothing, so the first check covers the initial copy. The last change
  // renames a bank to a, which the first rename left free.
  const std::function<bool()> changes[] = {
      [] { return true; },
      [&] { return manager.renameBank(0, "Clean"); },
      [&] { return manager.moveBank(2, 0); },
      [&] { return manager.deleteBank(1); },
      [&] { return manager.createBank(); },
      [&] { return manager.renameBank(2, "a"); },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    ASSERT_TRUE(changes[i]()) << i;
    manager.copyBankNames(kept);
    EXPECT_EQ(kept, manager.getBankNames()) << "after change " << i;
  }
  // The opposite case: copying into an empty array has to add every name.
  kept.clear();
  manager.copyBankNames(kept);
  EXPECT_EQ(kept, manager.getBankNames()) << "into an empty array";
}

TEST_F(BankFolder, BankIndexesOutsideTheListAreRefused) {
  writeBank("a");
  writeBank("b");
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  const juce::File destination = file(machine_.root() / "export.qvb");
  // Below zero, one past the end of two banks, and far below zero: every call must fail and change
  // nothing.
  for (int index : {-1, 2, -100}) {
    EXPECT_FALSE(manager.selectBank(index)) << index;
    EXPECT_FALSE(manager.isValidBank(index)) << index;
    EXPECT_FALSE(manager.exportBank(destination, index)) << index;
    EXPECT_FALSE(manager.deleteBank(index)) << index;
    EXPECT_FALSE(manager.renameBank(index, "z")) << index;
  }
  EXPECT_EQ(manager.getBankNames(), list({"a", "b"}));
  EXPECT_EQ(manager.getCurrentBank(), 0);
  EXPECT_FALSE(destination.exists());
  std::vector<std::uint8_t> out;
  // Slots run from 0 to 127, so -1 and 128 are refused.
  EXPECT_FALSE(manager.getPatchRecord(-1, out));
  EXPECT_FALSE(manager.getPatchRecord(128, out));
  // The last valid index still passes after all the refusals.
  EXPECT_TRUE(manager.isValidBank(1));
}

TEST_F(BankFolder, ABankIsReadAgainForItsValidityOnlyWhenItsFileChanged) {
  for (const char* name : {"a", "b", "c"}) writeBank(name);
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  // Damaged in place with its size and time kept: the remembered answer
  // stands, which shows that the file was not read.
  const auto path = bankPath("b");
  // The time is taken before the damage so it can be set back, leaving size and time as the
  // manager last saw them.
  const auto written = std::filesystem::last_write_time(path);
  {
    std::fstream damage(path, std::ios::binary | std::ios::in | std::ios::out);
    // Seven bytes at offset 8 overwrite content without changing the file's length.
    damage.seekp(8);
    damage.write("damaged", 7);
  }
  std::filesystem::last_write_time(path, written);
  EXPECT_TRUE(manager.isValidBank(1));
  // Any change of the file's version is read again.
  std::filesystem::last_write_time(path, written + std::chrono::seconds(1));
  // A time one second later is enough to make the manager read the file and see the damage.
  EXPECT_FALSE(manager.isValidBank(1));
  // Rewriting the file whole makes it valid again.
  writeBank("b");
  EXPECT_TRUE(manager.isValidBank(1));
  // A missing file is invalid, and writing it back restores validity.
  std::filesystem::remove(bankPath("c"));
  EXPECT_FALSE(manager.isValidBank(2));
  writeBank("c");
  EXPECT_TRUE(manager.isValidBank(2));
  // The current bank's own saves keep it valid.
  ASSERT_TRUE(manager.setPatchRecord(3, patchtest::namedRecord("new")));
  EXPECT_TRUE(manager.isValidBank(0));
}

// Selecting a bank whose file did not change reads nothing: the copy in
// memory is used. A changed file is read again, and one that no longer
// checks is not selected.
TEST_F(BankFolder, ASelectedBankIsReadAgainOnlyWhenItsFileChanged) {
  for (const char* name : {"a", "b"}) writeBank(name);
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  // Reads a slot of the current bank and fails the test if the read fails.
  const auto record = [&](int slot) {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(manager.getPatchRecord(slot, out));
    return out;
  };
  // Damaged in place with size and time kept: a read would see the damage.
  const auto damage = [](const std::filesystem::path& path, std::filesystem::file_time_type time) {
    {
      std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
      file.seekp(8);
      file.write("damaged", 7);
    }
    std::filesystem::last_write_time(path, time);
  };
  // Bank b is selected first, so both banks are switched to after their files are damaged.
  ASSERT_TRUE(manager.selectBank(1));
  const auto written = std::filesystem::last_write_time(bankPath("a"));
  damage(bankPath("a"), written);
  damage(bankPath("b"), std::filesystem::last_write_time(bankPath("b")));
  // Switching back and forth still gives the undamaged first records, so neither damaged file was
  // read.
  for (int index : {0, 1, 1, 0}) {
    ASSERT_TRUE(manager.selectBank(index)) << index;
    EXPECT_EQ(record(0), patchtest::namedRecord(index == 0 ? "a0" : "b0"));
  }
  // A new version of the file is read.
  ASSERT_TRUE(manager.selectBank(1));
  // The new version is a rewritten with namedBank("n") and its time moved one second past the one
  // the manager saw.
  patchtest::writeBytes(bankPath("a"), patchtest::namedBank("n"));
  std::filesystem::last_write_time(bankPath("a"), written + std::chrono::seconds(1));
  ASSERT_TRUE(manager.selectBank(0));
  EXPECT_EQ(record(0), patchtest::namedRecord("n0"));
  EXPECT_EQ(manager.getPatchNames()[5], "n5");
  // A damaged new version is refused, from another bank and as the current one.
  damage(bankPath("a"), written + std::chrono::seconds(2));
  ASSERT_TRUE(manager.selectBank(1));
  // The damaged new version of a is refused, and b stays current.
  EXPECT_FALSE(manager.selectBank(0));
  EXPECT_EQ(manager.getCurrentBank(), 1);
  damage(bankPath("b"), written + std::chrono::seconds(2));
  // b itself, current and damaged under a new time, is refused too.
  EXPECT_FALSE(manager.selectBank(1));
  EXPECT_EQ(manager.getCurrentBank(), 1);
  // a is now reported invalid.
  EXPECT_FALSE(manager.isValidBank(0));
}

TEST_F(BankFolder, ExportReplacesTheDestinationOnlyWhenTheWriteSucceeds) {
  writeBank("a");
  const std::filesystem::path destination = machine_.root() / "export.qvb";
  // A three-byte file already at the destination shows whether a failed export touched it.
  patchtest::writeBytes(destination, Bytes{1, 2, 3});
  FailingWrites failing;
  PatchManager broken(&failing);
  ASSERT_TRUE(broken.setBankFolder(folderText()));
  EXPECT_FALSE(broken.exportBank(file(destination), 0));
  EXPECT_EQ(patchtest::readBytes(destination), (Bytes{1, 2, 3}));
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  // A manager with working writes then replaces it with a's bank bytes.
  ASSERT_TRUE(manager.exportBank(file(destination), 0));
  EXPECT_EQ(patchtest::readBytes(destination), patchtest::namedBank("a"));
}

TEST_F(BankFolder, DeletingTheLastBankLeavesNoneCurrent) {
  writeBank("a");
  writeBank("b");
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  ASSERT_TRUE(manager.selectBank(1));
  ASSERT_TRUE(manager.deleteBank(1));
  // Deleting the current bank, the last one in the list, makes the bank before it current.
  EXPECT_EQ(manager.getCurrentBank(), 0);
  ASSERT_TRUE(manager.deleteBank(0));
  // With no banks left, the current index is -1 and the path is empty.
  EXPECT_EQ(manager.getCurrentBank(), -1);
  EXPECT_EQ(manager.getCurrentBankPath(), "");
  // Each of the four calls below logs one message, the first being the not-initialized one; none
  // raises an alert.
  RecordingLogger logger;
  EXPECT_TRUE(manager.getPatchNames().isEmpty());
  EXPECT_FALSE(manager.setPatchRecord(0, patchtest::namedRecord("x")));
  EXPECT_FALSE(manager.renamePatch("x", 0));
  EXPECT_FALSE(manager.movePatch(0, 1));
  EXPECT_EQ(logger.messages.size(), 4);
  EXPECT_EQ(logger.messages[0], "Patch manager is not initialized.");
  EXPECT_TRUE(alerts.messages.empty()) << "logged only";
  // Nothing is written back.
  EXPECT_FALSE(std::filesystem::exists(bankPath("a")));
  EXPECT_FALSE(std::filesystem::exists(bankPath("b")));
}

TEST_F(BankFolder, MovingBanksKeepsTheCurrentOne) {
  for (const char* name : {"a", "b", "c"}) writeBank(name);
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  ASSERT_TRUE(manager.selectBank(1));
  ASSERT_TRUE(manager.moveBank(1, 3));  // beyond the end: the last place
  EXPECT_EQ(manager.getBankNames(), list({"a", "c", "b"}));
  EXPECT_EQ(manager.getCurrentBank(), 2);
  // Index 4 is past the end of three banks.
  EXPECT_FALSE(manager.moveBank(4, 0));
  // Selecting by file finds c at its new index 1, and a file not in the list is refused.
  ASSERT_TRUE(manager.selectBankByFile(file(bankPath("c"))));
  EXPECT_EQ(manager.getCurrentBank(), 1);
  EXPECT_FALSE(manager.selectBankByFile(file(bankPath("zz"))));
}

TEST_F(BankFolder, PatchOperationsGoToTheCurrentBank) {
  writeBank("a");
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  ASSERT_TRUE(manager.renamePatch("Lead", 7));  // name first
  // Moving slot 7 to 0 carries the renamed record with it, and the record equals a blank-graph
  // record named Lead.
  ASSERT_TRUE(manager.movePatch(7, 0));
  EXPECT_EQ(manager.getPatchNames()[0], "Lead");
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(manager.getPatchRecord(0, out));
  EXPECT_EQ(out, patchtest::namedRecord("Lead"));
}

TEST_F(BankFolder, TwoManagersStoringIntoOneBankKeepBothPatches) {
  writeBank("a");
  PatchManager other;
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  ASSERT_TRUE(other.setBankFolder(folderText()));
  // Each manager writes a different slot, and the file ends up holding both, so the second save
  // keeps the first one's slot.
  ASSERT_TRUE(manager.setPatchRecord(10, patchtest::namedRecord("Mine")));
  ASSERT_TRUE(other.setPatchRecord(20, patchtest::namedRecord("Theirs")));
  auto expected = patchtest::namedRecords("a");
  expected[10] = patchtest::namedRecord("Mine");
  expected[20] = patchtest::namedRecord("Theirs");
  EXPECT_EQ(patchtest::readBytes(bankPath("a")), recordtest::bank(expected));
}

TEST_F(BankFolder, TheSavedFolderComesFromTheGlobalSettings) {
  // Without a saved folder: the user bank folder, seeded from the install folder.
  EXPECT_EQ(PatchManager::getSavedBankFolder(), getUserBankFolder());
  // The seeded user folder holds an order file.
  EXPECT_TRUE(juce::File(getUserBankFolder()).getChildFile("QOVOrderInf.xml").existsAsFile());
  writeBank("a");
  ASSERT_TRUE(manager.setBankFolder(folderText()));
  // storeBankFolder puts the folder into the global settings; deleting the GlobalData singleton
  // makes the next call read them from the settings file.
  ASSERT_TRUE(manager.storeBankFolder());
  YLazySingleton<GlobalData>::deleteInstance();  // read back from the file
  EXPECT_EQ(PatchManager::getSavedBankFolder(), folderText());
  PatchManager fresh;
  // initBankFolder opens the saved folder and scans it.
  ASSERT_TRUE(fresh.initBankFolder());
  EXPECT_EQ(fresh.getBankNames(), list({"a"}));
  // A saved folder that is gone falls back to the user bank folder.
  std::filesystem::remove_all(folder);
  EXPECT_EQ(PatchManager::getSavedBankFolder(), getUserBankFolder());
}

}  // namespace
