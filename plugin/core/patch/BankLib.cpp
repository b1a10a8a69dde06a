/*
 * Holds one bank in memory and sends every change through modify. modify locks the file, reuses
 * the memory copy while the stamp matches or reloads otherwise, applies the change to a copy and
 * writes it whole. It then adopts that copy and takes the new stamp. getPatchRecord and the names
 * read memory only.
 */
#include "plugin/core/patch/BankLib.h"

#include <algorithm>
#include <functional>

#include "plugin/core/foundation/YException.h"
#include "plugin/core/foundation/YSafeFile.h"
#include "plugin/core/patch/MachineParameterRecord.h"

namespace {

// The bank in a file, with the stamp of the version read.
std::optional<BankContent> loadBank(const juce::File& file, BankFileStamp& stamp) {
  // The stamp is taken before reading, so a save landing in between leaves an older stamp, and the
  // next modify reloads instead of overwriting that save.
  stamp = stampOf(file);
  std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(file, kMaxBankFileSize);
  if (!bytes) return std::nullopt;
  return parseBankFile(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)));
}

}  // namespace

BankLib::BankLib(const juce::File& bankFile, common::file_io* fileIo) : file(bankFile), io(fileIo) {
  // A failed load leaves valid false, and every operation then answers false.
  if (std::optional<BankContent> loaded = loadBank(file, loadedStamp)) {
    content = std::move(*loaded);
    valid = true;
  }
}

BankLib::~BankLib() = default;

bool BankLib::write(const BankContent& bank) {
  const std::vector<std::uint8_t> bytes = bankBytes(bank);
  return replaceFileSafely(file, bytes.data(), bytes.size(), io);
}

bool BankLib::modify(const Change& change) {
  if (!valid) return false;
  BankFileLock lock(file);
  if (!lock.held()) return false;
  BankContent fresh;
  if (stampOf(file) == loadedStamp) {
    fresh = content;
  } else {
    // Another writer saved meanwhile: its slots stay, only this change is ours.
    std::optional<BankContent> reloaded = loadBank(file, loadedStamp);
    if (!reloaded) return false;
    fresh = std::move(*reloaded);
    // A reload is adopted at once, so it stays even if the write below fails.
    content = fresh;
  }
  // The change works on a copy, so a failed write leaves content as it was.
  change(fresh);
  if (!write(fresh)) return false;
  content = std::move(fresh);
  // The restamp happens while the lock is still held, so this copy's own save is not later taken
  // for another writer's.
  loadedStamp = stampOf(file);
  return true;
}

bool BankLib::saveBank() {
  // An empty change: it rewrites the current content, or the reloaded one if the file changed.
  return modify([](BankContent&) {});
}

bool BankLib::setPatchRecord(int index, const std::uint8_t* record, std::size_t size) {
  if (!valid || !isSlot(index)) return false;
  // A null record gets a null end, which the check refuses.
  const RecordHeader header = checkRecordHeader(record, record ? record + size : nullptr);
  if (!header.valid) {
    YExceptionInvalidPatchData().show();
    return false;
  }
  // Only the record's own bytes are kept: size 2000 holding a 92 + 1500 record stores 1592.
  const BankRecord stored(std::vector<std::uint8_t>(record, record + header.totalSize()));
  return modify([&](BankContent& bank) {
    bank.records[index] = stored;
    bank.patchNames.set(index, header.name);
  });
}

bool BankLib::getPatchRecord(int index, std::vector<std::uint8_t>& out) const {
  if (!valid || !isSlot(index)) return false;
  const BankRecord& record = content.records[index];
  out.insert(out.end(), record.data(), record.data() + record.size());
  return true;
}

bool BankLib::movePatch(int from, int to) {
  if (!valid || !isSlot(from) || !isSlot(to)) return false;
  return modify([&](BankContent& bank) {
    auto& records = bank.records;
    // For example, moving 2 to 5 puts slot 2 at 5 and shifts 3..5 down one, which is what
    // StringArray::move does to the names.
    if (from < to)
      std::rotate(records.begin() + from, records.begin() + from + 1, records.begin() + to + 1);
    else
      std::rotate(records.begin() + to, records.begin() + from, records.begin() + from + 1);
    bank.patchNames.move(from, to);
  });
}

bool BankLib::renamePatchRecord(int index, const juce::String& name) {
  // The length is counted in characters.
  if (!valid || !isSlot(index) || name.length() > static_cast<int>(kRecordNameSize)) return false;
  return modify([&](BankContent& bank) {
    std::vector<std::uint8_t> record = bank.records[index].copy();
    writeRecordName(record.data(), name);
    // The name is read back from the bytes, so the list shows what was stored, with "?" for
    // characters outside Latin-1.
    bank.patchNames.set(index, decodeRecordName(record.data() + kRecordNameOffset));
    // A block of its own replaces the slice; the CRC needs no update since the name lies in the
    // header.
    bank.records[index] = BankRecord(std::move(record));
  });
}
