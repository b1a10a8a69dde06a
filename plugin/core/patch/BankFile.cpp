#include "plugin/core/patch/BankFile.h"

#include <fstream>

#include "plugin/core/patch/MachineParameterRecord.h"
#include "plugin/core/patch/RecordBytes.h"

std::optional<BankContent> parseBankBytes(const std::uint8_t* data, std::size_t size) {
  if (!data || size < 4 || readU32(data) != size) return std::nullopt;
  BankContent content;
  const std::uint8_t* end = data + size;
  const std::uint8_t* at = data + 4;
  for (int slot = 0; slot < kBankSlots; ++slot) {
    const RecordHeader header = checkRecordHeader(at, end);
    if (!header.valid) return std::nullopt;
    content.patchNames.add(header.name);
    content.records.emplace_back(at, at + header.totalSize());
    at += header.totalSize();
  }
  return content;
}

std::vector<std::uint8_t> bankBytes(const BankContent& content) {
  std::vector<std::uint8_t> bytes(4, 0);
  for (const auto& record : content.records) bytes.insert(bytes.end(), record.begin(), record.end());
  writeU32(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

std::optional<std::vector<std::uint8_t>> readFileBytes(const juce::File& file, std::uint64_t maxSize) {
  std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > maxSize) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}
