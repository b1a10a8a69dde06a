// One bank file loaded into memory: 128 patch records and their names.
// Every change is saved at once through a safe replacement of the file.
//
// Instances and processes may store into the same bank: a change runs under
// an advisory lock on the file, and when the file changed since this copy was
// loaded, it is read again and only this change is applied to the fresh
// copy. Not thread-safe by itself; the patch manager serialises its calls.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <juce_core/juce_core.h>

#include "plugin/core/patch/BankFile.h"
#include "plugin/core/patch/BankFileLock.h"

namespace common {
class file_io;
}

class BankLib {
public:
  // Reads and checks the file (one larger than 32 MiB is not read). io
  // replaces the system calls of saving (tests make them fail).
  explicit BankLib(const juce::File& file, common::file_io* io = nullptr);
  virtual ~BankLib();

  bool isValid() const { return valid; }
  const juce::File& getFile() const { return file; }
  // The version of the file that this copy holds (taken before reading).
  const BankFileStamp& getStamp() const { return loadedStamp; }
  juce::StringArray getPatchNames() const { return content.patchNames; }

  // Every operation answers false on an invalid bank or a slot outside 0..127.
  // Stores exactly the checked record (trailing bytes are not kept); a record
  // that fails the check shows "Invalid Patch Data.".
  bool setPatchRecord(int index, const std::uint8_t* record, std::size_t size);
  bool getPatchRecord(int index, std::vector<std::uint8_t>& out) const;
  bool movePatch(int from, int to);
  // Names longer than 24 characters are refused.
  bool renamePatchRecord(int index, const juce::String& name);
  bool saveBank();

private:
  using Change = std::function<void(BankContent&)>;
  bool modify(const Change& change);
  bool write(const BankContent& bank);
  static bool isSlot(int index) { return index >= 0 && index < kBankSlots; }

  juce::File file;
  common::file_io* io;
  bool valid = false;
  BankContent content;
  BankFileStamp loadedStamp;
};
