/*
 * Parses and builds bank files. parseBankFile checks the size word against the file's length, then
 * walks 128 records with checkRecordHeader, keeping each record as a slice that shares the loaded
 * bytes. bankBytes joins the records behind a size word computed afresh. readFileBytes loads a
 * file under a size cap, and parseBankBytes first copies a raw buffer into shared storage.
 */
#include "plugin/core/patch/BankFile.h"

#include <cstring>
#include <fstream>

#include "plugin/core/patch/MachineParameterRecord.h"
#include "plugin/core/patch/RecordBytes.h"

std::optional<BankContent> parseBankFile(std::shared_ptr<const std::vector<std::uint8_t>> file) {
  if (!file) return std::nullopt;
  const std::uint8_t* data = file->data();
  const std::size_t size = file->size();
  // The size word must equal the file's length exactly, so a file shorter than 4 bytes, or one
  // whose word disagrees with its length, is refused.
  if (size < 4 || readU32(data) != size) return std::nullopt;
  BankContent content;
  content.records.reserve(kBankSlots);
  const std::uint8_t* end = data + size;
  std::size_t at = 4;
  for (int slot = 0; slot < kBankSlots; ++slot) {
    // The check is given the file's end, so a record running past it fails. at then moves by 92 +
    // B, so a record at 4 with B = 1500 puts the next one at 1596.
    const RecordHeader header = checkRecordHeader(data + at, end);
    if (!header.valid) return std::nullopt;
    content.patchNames.add(header.name);
    // This is a slice, not a copy: the whole file stays alive while any of its records does.
    content.records.emplace_back(file, at, header.totalSize());
    at += header.totalSize();
  }
  return content;
}

std::optional<BankContent> parseBankBytes(const std::uint8_t* data, std::size_t size) {
  if (!data) return std::nullopt;
  // The buffer is copied into shared storage so the records can hold on to it. A null pointer is
  // refused, and a size of 0 fails the size-word check.
  return parseBankFile(std::make_shared<const std::vector<std::uint8_t>>(data, data + size));
}

std::vector<std::uint8_t> bankBytes(const BankContent& content) {
  std::size_t total = 4;
  for (const BankRecord& record : content.records) total += record.size();
  std::vector<std::uint8_t> bytes(total);
  std::size_t at = 4;
  for (const BankRecord& record : content.records) {
    std::memcpy(bytes.data() + at, record.data(), record.size());
    at += record.size();
  }
  // The size word is written last, once the total is known. It counts its own 4 bytes, so it
  // equals bytes.size(). No record count is checked here; whatever content holds is written.
  writeU32(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

std::optional<std::vector<std::uint8_t>> readFileBytes(const juce::File& file, std::uint64_t maxSize) {
  // Opening at the end lets tellg give the size before anything is read, so an oversized file is
  // refused before any allocation.
  std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > maxSize) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  // A short read fails the stream, and nothing is returned.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}
