// The bank folder of one plug-in instance: the ordered list of bank names,
// the current bank, the file operations on banks (create, import, export,
// delete, move, rename) and on the patches of the current bank.
//
// Threads and locks: the host's threads (program names, program changes,
// state) and the message thread (the editor's commands) use one manager; one
// lock guards the list and the current bank, and names and records are handed
// out as copies; alerts raised under it wait for its release (YLockGuard).
// Other instances and processes share the folder on disk only.
//
// Each listed bank's validity is remembered with the version of its file
// (inode, size, modification time): isValidBank costs a stat and reads a
// bank again only when its file changed, so the foot switch's bank steps
// (on the device thread, under the hub's locks) read no bank file. In the
// same way the current bank and a few banks selected before it are kept
// in memory with their files' versions: selecting one whose file did not
// change reads nothing, a changed file is read and checked again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_core/juce_core.h>

#include "plugin/core/patch/BankLib.h"

class PatchManager {
public:
  // io replaces the system calls of saving banks (tests make them fail).
  explicit PatchManager(common::file_io* io = nullptr);
  virtual ~PatchManager();
  PatchManager(const PatchManager&) = delete;
  PatchManager& operator=(const PatchManager&) = delete;

  bool setBankFolder(const juce::String& folder);
  // setBankFolder with the saved folder.
  bool initBankFolder();
  // The folder of the global settings when it is a directory, else the
  // user bank folder (seeded on first use).
  static juce::String getSavedBankFolder();
  // Writes the folder into the global settings and saves them.
  bool storeBankFolder();
  juce::String getBankFolder() const;
  bool scanBankFolder();
  bool saveBankOrder();

  bool createBank();
  bool importBank(const juce::File& source);
  bool exportBank(const juce::File& destination, int index);
  bool deleteBank(int index);
  bool moveBank(int from, int to);
  // The new name must be a plain file name.
  bool renameBank(int index, const juce::String& newName);
  bool selectBank(int index);
  bool selectBankByFile(const juce::File& file);
  // From the remembered validity; a changed file is read again.
  bool isValidBank(int index);
  juce::String getCurrentBankPath() const;
  juce::StringArray getBankNames() const;
  // The same list into `names`, entry by entry: the entries that already
  // hold a listed name's text are left alone, so filling again the array of
  // an earlier call costs no copy while the list is unchanged.
  void copyBankNames(juce::StringArray& names) const;
  int getCurrentBank() const;

  // The current bank's; without one they log "Patch manager is not
  // initialized." and answer false or nothing.
  juce::StringArray getPatchNames();
  bool setPatchRecord(int index, const std::vector<std::uint8_t>& record);
  bool getPatchRecord(int index, std::vector<std::uint8_t>& out);
  bool movePatch(int from, int to);
  // Note the order: name first.
  bool renamePatch(const juce::String& name, int index);

private:
  juce::File bankFile(const juce::String& name) const;
  // Whether the folder holds the bank file, whatever the letter case.
  bool bankFileExists(const juce::String& name) const;
  bool isListed(int index) const { return index >= 0 && index < bankNames.size(); }
  BankLib* currentBankLib();
  void clearCurrent();
  // Whether the named bank's file is a valid bank, read only when its
  // version differs from the one remembered.
  bool checkBank(const juce::String& name);
  void remember(const BankLib& loaded);
  // Remembers the current bank's new version when it saved; answers `saved`.
  bool rememberAfter(const BankLib& current, bool saved);
  // The kept copy of the file when the file is still the version it holds
  // (the current bank's or an earlier one's), taken out of keeping; an
  // outdated copy of the file is dropped.
  std::unique_ptr<BankLib> takeUnchanged(const juce::File& file);
  void forgetKept(const juce::File& file);
  // Keeps a bank that stops being current, newest first, within the limits.
  void keep(std::unique_ptr<BankLib> previous);

  mutable std::recursive_mutex lock;
  common::file_io* io;
  juce::String folder;
  juce::StringArray bankNames;
  int currentBank = -1;
  std::unique_ptr<BankLib> bank;
  struct Validity {
    juce::File file;
    BankFileStamp stamp;
    bool valid = false;
  };
  std::map<juce::String, Validity> validity;
  std::vector<std::unique_ptr<BankLib>> kept;
};
