// The bank file: a u32 size word holding the file's length, then 128 patch
// records back to back. Bytes after the 128th record are not read. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

inline constexpr int kBankSlots = 128;
// The largest bank the product writes is about 30.2 MB.
inline constexpr std::uint64_t kMaxBankFileSize = 32ull << 20;

struct BankContent {
  juce::StringArray patchNames;
  std::vector<std::vector<std::uint8_t>> records;  // each exactly its 92 + B bytes
};

// The bank in the bytes, or nothing when they are no valid bank.
std::optional<BankContent> parseBankBytes(const std::uint8_t* data, std::size_t size);
// The file's bytes: size word and the records.
std::vector<std::uint8_t> bankBytes(const BankContent& content);
// The bytes of a file no larger than maxSize; nothing when it is larger,
// missing or unreadable (a larger file is not read at all).
std::optional<std::vector<std::uint8_t>> readFileBytes(const juce::File& file, std::uint64_t maxSize);
