/*
 * Manages a folder of bank files through several parts: a list of bank names, one loaded current
 * bank, a few previously current banks in kept, and a validity record per name with the file stamp
 * it was checked at. scanBankFolder and the list edits change bankNames and then call selectBank.
 * selectBank reuses an unchanged loaded copy through takeUnchanged, records its validity and moves
 * the previous current bank into kept. Patch-level calls go to the current BankLib and refresh its
 * validity record only after a successful save. Methods that touch this state hold the recursive
 * lock.
 */
#include "plugin/core/patch/PatchManager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "plugin/core/foundation/SettingsFiles.h"
#include "plugin/core/foundation/YAlertDeferral.h"
#include "plugin/core/foundation/YException.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/foundation/YNames.h"
#include "plugin/core/foundation/YSafeFile.h"
#include "plugin/core/foundation/YStrings.h"
#include "plugin/core/patch/BankOrderFile.h"
#include "plugin/core/patch/BlankAssignments.h"
#include "plugin/core/patch/Patch.h"

namespace {

using Guard = YLockGuard<std::recursive_mutex>;

constexpr const char* kBankExtension = ".qvb";
constexpr int kImportNumbers = 1000;
// Banks kept besides the current one: a few, and together no larger than
// the largest bank file.
constexpr std::size_t kKeptBanks = 4;
constexpr std::uint64_t kKeptBytes = kMaxBankFileSize;

// A null-controller Patch in its initial state writes one record with BlankAssignments. That
// record and the patch's name fill each of the kBankSlots slots before the bytes replace the
// target.
bool writeBlankBank(const juce::File& target, common::file_io* io) {
  // The record of a new patch with new assignments.
  Patch patch(nullptr);
  BlankAssignments assignments;
  std::vector<std::uint8_t> record;
  if (!patch.writePatchRecord(&assignments, record)) return false;
  const BankRecord blank(std::move(record));
  BankContent content;
  for (int slot = 0; slot < kBankSlots; ++slot) {
    content.records.push_back(blank);
    content.patchNames.add(patch.getName());
  }
  const std::vector<std::uint8_t> bytes = bankBytes(content);
  return replaceFileSafely(target, bytes.data(), bytes.size(), io);
}

void logNotInitialised() { YExceptionUnInit("Patch manager"); }

// The names directly in the folder, sorted, as text; a name whose bytes are
// not text is left out, since no text names that file again.
juce::StringArray entryNames(const juce::String& folder, bool filesOnly) {
  juce::StringArray names;
  std::error_code ec;
  // Iteration stops at the first error, so an unreadable folder gives a shorter or empty list
  // instead of throwing.
  for (std::filesystem::directory_iterator it(folder.toStdString(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // A failed type check counts the entry as not a regular file.
    if (filesOnly && !it->is_regular_file(kind)) continue;
    const std::string bytes = it->path().filename().native();
    if (const std::optional<juce::String> name = fileNameText(bytes.data(), bytes.size())) names.add(*name);
  }
  // Sorted with case taken into account.
  names.sort(false);
  return names;
}

}  // namespace

PatchManager::PatchManager(common::file_io* fileIo) : io(fileIo) {}
PatchManager::~PatchManager() = default;

juce::File PatchManager::bankFile(const juce::String& name) const {
  return juce::File(joinPath(folder, name + kBankExtension));
}

// Compared without case against the folder listing, so a name differing only in case counts as
// taken.
bool PatchManager::bankFileExists(const juce::String& name) const {
  const juce::String fileName = name + kBankExtension;
  for (const juce::String& entry : entryNames(folder, false))
    if (entry.equalsIgnoreCase(fileName)) return true;
  return false;
}

void PatchManager::clearCurrent() {
  bank.reset();
  currentBank = -1;
}

bool PatchManager::checkBank(const juce::String& name) {
  // A remembered bank's file is asked for its version by the path kept with
  // it, not by a path built again.
  const auto known = validity.find(name);
  // A cached answer is used only while the stored file's stamp still matches; otherwise the bank
  // is loaded in full and the new result recorded.
  if (known != validity.end() && known->second.stamp == stampOf(known->second.file)) return known->second.valid;
  const BankLib loaded(bankFile(name));
  remember(loaded);
  return loaded.isValid();
}

void PatchManager::remember(const BankLib& loaded) {
  // Keyed by the file name without extension, the same form bankNames holds.
  validity[loaded.getFile().getFileNameWithoutExtension()] = {loaded.getFile(), loaded.getStamp(), loaded.isValid()};
}

// Hands over a loaded copy whose stamp matches the file's current one, preferring the current
// bank. Otherwise it uses a kept copy, and every kept copy of that file, matching or not, is then
// dropped.
std::unique_ptr<BankLib> PatchManager::takeUnchanged(const juce::File& file) {
  const BankFileStamp now = stampOf(file);
  // A default-valued stamp never matches, even against a copy that also holds one.
  const auto unchanged = [&](const BankLib& copy) { return copy.getStamp() == now && now != BankFileStamp{}; };
  if (bank && bank->getFile() == file && unchanged(*bank)) return std::move(bank);
  std::unique_ptr<BankLib> found;
  for (std::unique_ptr<BankLib>& copy : kept)
    if (copy && copy->getFile() == file && unchanged(*copy)) found = std::move(copy);
  forgetKept(file);
  return found;
}

void PatchManager::forgetKept(const juce::File& file) {
  std::erase_if(kept, [&](const std::unique_ptr<BankLib>& copy) { return !copy || copy->getFile() == file; });
}

// Puts the previous bank first, then trims to at most kKeptBanks entries whose sizes, summed from
// the newest, stay within kKeptBytes. The entry that crosses the limit goes with everything after
// it.
void PatchManager::keep(std::unique_ptr<BankLib> previous) {
  if (!previous) return;
  kept.insert(kept.begin(), std::move(previous));
  std::uint64_t bytes = 0;
  std::size_t count = 0;
  // Example with a limit of 10: sizes 4, 5, 3 sum to 4, then 9, then 12 at count 2, which breaks
  // and keeps two. A first size above the limit leaves count 0 and empties kept.
  for (; count < kept.size() && count < kKeptBanks; ++count) {
    bytes += static_cast<std::uint64_t>(std::max<off_t>(kept[count]->getStamp().size, 0));
    if (bytes > kKeptBytes) break;
  }
  // Only ever shrinks (count <= size): erase says so, resize would not.
  kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(count), kept.end());
}

bool PatchManager::setBankFolder(const juce::String& newFolder) {
  Guard guard(lock);
  // The names, validity records and kept copies all belong to the old folder. currentBank -1 makes
  // the scan select the first bank.
  bankNames.clear();
  validity.clear();
  kept.clear();
  currentBank = -1;
  folder = newFolder;
  return scanBankFolder();
}

bool PatchManager::initBankFolder() { return setBankFolder(getSavedBankFolder()); }

juce::String PatchManager::getSavedBankFolder() {
  if (GlobalData* global = YLazySingleton<GlobalData>::getInstance()) {
    const juce::String saved = global->getBankFolder();
    // Falls back to the user bank folder when the saved one is empty, relative or no longer a
    // directory.
    if (saved.isNotEmpty() && juce::File::isAbsolutePath(saved) && juce::File(saved).isDirectory()) return saved;
  }
  return getUserBankFolder();
}

bool PatchManager::storeBankFolder() {
  GlobalData* global = YLazySingleton<GlobalData>::getInstance();
  if (!global) return false;
  global->setBankFolder(getBankFolder());
  return global->save();
}

juce::String PatchManager::getBankFolder() const {
  Guard guard(lock);
  return folder;
}

bool PatchManager::scanBankFolder() {
  Guard guard(lock);
  // tracked follows the current bank through removals. Example: current 2, removing row 0 gives 1,
  // while removing row 2 itself falls back to 0.
  int tracked = currentBank;
  for (int i = bankNames.size() - 1; i >= 0; --i) {
    if (bankFile(bankNames[i]).existsAsFile()) continue;
    bankNames.remove(i);
    if (i == tracked)
      tracked = 0;
    else if (i < tracked)
      --tracked;
  }
  const juce::File directory(folder);
  if (folder.isNotEmpty() && juce::File::isAbsolutePath(folder) && directory.isDirectory()) {
    // Sorted, so that banks the order file does not name keep a stable order.
    for (const juce::String& file : entryNames(folder, true)) {
      if (!file.endsWith(kBankExtension)) continue;
      // Strips the extension, so "rock.qvb" becomes "rock"; names already listed are not checked
      // again here.
      const juce::String name = file.dropLastCharacters(static_cast<int>(std::strlen(kBankExtension)));
      if (bankNames.contains(name)) continue;
      // Only banks passing checkBank enter the list.
      if (checkBank(name)) bankNames.add(name);
    }
    // A failure here leaves the list in its order so far.
    BankOrderFile::applyFile(directory, bankNames, tracked);
  }
  // Listed banks that changed are checked now rather than at a bank step.
  for (auto entry = validity.begin(); entry != validity.end();)
    entry = bankNames.contains(entry->first) ? std::next(entry) : validity.erase(entry);
  // Rechecks every listed bank; only those whose stamp changed are loaded again.
  for (const juce::String& name : bankNames) checkBank(name);
  if (bankNames.isEmpty()) {
    clearCurrent();
    return true;
  }
  // tracked is -1 only when no bank was current, and then the first bank is selected.
  return selectBank(tracked == -1 ? 0 : tracked);
}

bool PatchManager::saveBankOrder() {
  Guard guard(lock);
  const juce::File directory(folder);
  if (folder.isEmpty() || !directory.isDirectory()) return false;
  return BankOrderFile::write(directory, bankNames);
}

bool PatchManager::createBank() {
  Guard guard(lock);
  if (folder.isEmpty() || !juce::File(folder).isDirectory()) return false;
  juce::String name;
  // Picks the lowest free eight-digit name: "00000000", then "00000001" and so on.
  for (int number = 0; name.isEmpty(); ++number) {
    const juce::String candidate = juce::String::formatted("%08d", number);
    if (!bankFileExists(candidate)) name = candidate;
  }
  // On a write failure nothing is listed or selected.
  if (!writeBlankBank(bankFile(name), io)) return false;
  bankNames.add(name);
  return selectBank(bankNames.size() - 1);
}

bool PatchManager::importBank(const juce::File& source) {
  Guard guard(lock);
  // The source is read under the bank size cap and parsed before anything else, so an oversized or
  // malformed file shows the alert and writes nothing.
  const std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(source, kMaxBankFileSize);
  if (!bytes || !parseBankBytes(bytes->data(), bytes->size())) {
    YExceptionInvalidBankData().show();
    return false;
  }
  if (folder.isEmpty() || !juce::File(folder).isDirectory()) return false;
  // Any other extension becomes ".qvb", so that the list entry opens.
  const juce::String stem = source.getFileNameWithoutExtension();
  juce::String name = stem;
  // Example: with "live.qvb" and "live_0000.qvb" present, the loop tries "live_0000" (taken), then
  // "live_0001". Once "_0999" is taken, the import stops with the access-denied alert.
  for (int number = 0; bankFileExists(name); ++number) {
    if (number == kImportNumbers) {
      YExceptionAccessDenied().show();
      return false;
    }
    name = stem + juce::String::formatted("_%04d", number);
  }
  // The final name is checked as a file name only after any suffix is added.
  if (!isSafeName(name + kBankExtension)) return false;
  if (!replaceFileSafely(bankFile(name), bytes->data(), bytes->size(), io)) return false;
  bankNames.add(name);
  return selectBank(bankNames.size() - 1);
}

bool PatchManager::exportBank(const juce::File& destination, int index) {
  Guard guard(lock);
  if (!isListed(index)) return false;
  // Copies the listed bank's bytes as they are on disk, not the loaded copy.
  const std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(bankFile(bankNames[index]), kMaxBankFileSize);
  return bytes && replaceFileSafely(destination, bytes->data(), bytes->size(), io);
}

bool PatchManager::deleteBank(int index) {
  Guard guard(lock);
  if (!isListed(index)) return false;
  const juce::File file = bankFile(bankNames[index]);
  // A file already gone still leaves the list; a failed deletion changes nothing.
  if (file.exists() && !file.deleteFile()) return false;
  forgetKept(file);
  bankNames.remove(index);
  // The deleted bank never stays current.
  clearCurrent();
  // The first remaining bank becomes current; whether that selection succeeds does not affect the
  // result.
  if (!bankNames.isEmpty()) selectBank(0);
  return true;
}

bool PatchManager::moveBank(int from, int to) {
  Guard guard(lock);
  if (from > bankNames.size() || to > bankNames.size()) return false;
  // The current bank is followed by name across the move, so its index stays right; if it cannot
  // be found afterwards, the loaded copy is unloaded.
  const juce::String current = isListed(currentBank) ? bankNames[currentBank] : juce::String();
  bankNames.move(from, to);
  currentBank = current.isEmpty() ? -1 : bankNames.indexOf(current);
  if (currentBank < 0) bank.reset();
  return true;
}

bool PatchManager::renameBank(int index, const juce::String& newName) {
  Guard guard(lock);
  if (!isListed(index) || !isSafeName(newName) || bankFileExists(newName)) return false;
  // The list changes only after the file move succeeds.
  if (!bankFile(bankNames[index]).moveFileTo(bankFile(newName))) return false;
  // bankNames still holds the old name here, so kept copies under the old path are dropped.
  forgetKept(bankFile(bankNames[index]));
  bankNames.set(index, newName);
  // A current copy points at the old path, so it is cleared before selectBank loads the renamed
  // file; the renamed bank becomes current either way.
  if (index == currentBank) clearCurrent();
  return selectBank(index);
}

bool PatchManager::selectBank(int index) {
  Guard guard(lock);
  if (!isListed(index)) return false;
  const juce::File file = bankFile(bankNames[index]);
  std::unique_ptr<BankLib> loaded = takeUnchanged(file);
  if (!loaded) loaded = std::make_unique<BankLib>(file, io);
  remember(*loaded);
  // An invalid bank leaves the current one in place, though its validity is recorded.
  if (!loaded->isValid()) return false;
  // A current copy of the same file is outdated: it is not kept.
  if (bank && bank->getFile() == file) bank.reset();
  // When the reused copy was the current bank itself, bank is null here and keep does nothing.
  keep(std::move(bank));
  bank = std::move(loaded);
  currentBank = index;
  return true;
}

bool PatchManager::selectBankByFile(const juce::File& file) {
  Guard guard(lock);
  // Matches the file name without extension against the list; the folder part of the path is not
  // compared.
  const int index = bankNames.indexOf(file.getFileNameWithoutExtension());
  return index >= 0 && selectBank(index);
}

bool PatchManager::isValidBank(int index) {
  Guard guard(lock);
  return isListed(index) && checkBank(bankNames[index]);
}

juce::String PatchManager::getCurrentBankPath() const {
  Guard guard(lock);
  return bank ? bank->getFile().getFullPathName() : juce::String();
}

juce::StringArray PatchManager::getBankNames() const {
  Guard guard(lock);
  return bankNames;
}

void PatchManager::copyBankNames(juce::StringArray& names) const {
  Guard guard(lock);
  // Resizes the caller's array in place and assigns only entries whose text buffer differs from
  // the list's.
  names.strings.resize(bankNames.size());
  for (int i = 0; i < bankNames.size(); ++i) {
    juce::String& entry = names.strings.getReference(i);
    if (entry.getCharPointer() != bankNames[i].getCharPointer()) entry = bankNames[i];
  }
}

int PatchManager::getCurrentBank() const {
  Guard guard(lock);
  return currentBank;
}

BankLib* PatchManager::currentBankLib() {
  // Callers hold the lock; with no current bank, logNotInitialised is called and null returned.
  if (!bank) logNotInitialised();
  return bank.get();
}

juce::StringArray PatchManager::getPatchNames() {
  Guard guard(lock);
  BankLib* current = currentBankLib();
  return current ? current->getPatchNames() : juce::StringArray();
}

bool PatchManager::setPatchRecord(int index, const std::vector<std::uint8_t>& record) {
  Guard guard(lock);
  BankLib* current = currentBankLib();
  // rememberAfter records the saved copy's stamp, so the next checkBank finds the bank unchanged
  // without reloading it.
  return current && rememberAfter(*current, current->setPatchRecord(index, record.data(), record.size()));
}

bool PatchManager::getPatchRecord(int index, std::vector<std::uint8_t>& out) {
  Guard guard(lock);
  BankLib* current = currentBankLib();
  return current && current->getPatchRecord(index, out);
}

bool PatchManager::movePatch(int from, int to) {
  Guard guard(lock);
  BankLib* current = currentBankLib();
  return current && rememberAfter(*current, current->movePatch(from, to));
}

bool PatchManager::renamePatch(const juce::String& name, int index) {
  Guard guard(lock);
  BankLib* current = currentBankLib();
  return current && rememberAfter(*current, current->renamePatchRecord(index, name));
}

bool PatchManager::rememberAfter(const BankLib& current, bool saved) {
  // Only a save leaves the copy and the file alike.
  if (saved) remember(current);
  return saved;
}
