/*
 * Reads a patch file's bytes with the kMaxPatchFileSize cap, showing the invalid-data alert on any
 * failure, and writes one through replaceFileSafely.
 */
#include "plugin/core/patch/PatchFile.h"

#include "plugin/core/foundation/YException.h"
#include "plugin/core/foundation/YSafeFile.h"
#include "plugin/core/patch/BankFile.h"

bool readPatchFile(const juce::File& file, std::vector<std::uint8_t>& out) {
  std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(file, kMaxPatchFileSize);
  if (!bytes) {
    YExceptionInvalidPatchData().show();
    return false;
  }
  out = std::move(*bytes);
  return true;
}

bool writePatchFile(const juce::File& file, const std::vector<std::uint8_t>& record, common::file_io* io) {
  return replaceFileSafely(file, record.data(), record.size(), io);
}
