// The bank file: a u32 size word holding the file's length, then 128 patch
// records back to back. Bytes after the 128th record are not read. Pure
// functions; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

inline constexpr int kBankSlots = 128;
// The largest bank the product writes is about 30.2 MB.
inline constexpr std::uint64_t kMaxBankFileSize = 32ull << 20;

// One record's bytes, exactly its 92 + B: a slice of the loaded file (so that
// loading copies nothing) or a block of its own. Copies share the bytes.
class BankRecord {
public:
  using Bytes = std::vector<std::uint8_t>;
  BankRecord(std::shared_ptr<const Bytes> file, std::size_t offset, std::size_t size)
      : bytes(std::move(file)), offset(offset), length(size) {}
  explicit BankRecord(Bytes own)
      : bytes(std::make_shared<const Bytes>(std::move(own))), offset(0), length(bytes->size()) {}
  const std::uint8_t* data() const { return bytes->data() + offset; }
  std::size_t size() const { return length; }
  Bytes copy() const { return Bytes(data(), data() + length); }
  bool operator==(const BankRecord& other) const {
    return length == other.length && std::equal(data(), data() + length, other.data());
  }

private:
  std::shared_ptr<const Bytes> bytes;
  std::size_t offset;
  std::size_t length;
};

struct BankContent {
  juce::StringArray patchNames;
  std::vector<BankRecord> records;
};

// The bank in a file's bytes, or nothing when they are no valid bank.
std::optional<BankContent> parseBankFile(std::shared_ptr<const std::vector<std::uint8_t>> file);
std::optional<BankContent> parseBankBytes(const std::uint8_t* data, std::size_t size);
// The file's bytes: size word and the records.
std::vector<std::uint8_t> bankBytes(const BankContent& content);
// The bytes of a file no larger than maxSize; nothing when it is larger,
// missing or unreadable (a larger file is not read at all).
std::optional<std::vector<std::uint8_t>> readFileBytes(const juce::File& file, std::uint64_t maxSize);
