// The patch file (".qvp"): one patch record on its own, for exchange between
// users. Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

namespace common {
class file_io;
}

// The largest patch file the product writes is about 236 KB.
inline constexpr std::uint64_t kMaxPatchFileSize = 1u << 20;

// The file's bytes; a file above 1 MiB is not read and, like an unreadable
// one, shows "Invalid Patch Data.".
bool readPatchFile(const juce::File& file, std::vector<std::uint8_t>& out);
// Replaces the file safely with the record; a failure leaves an old file as
// it was.
bool writePatchFile(const juce::File& file, const std::vector<std::uint8_t>& record, common::file_io* io = nullptr);
