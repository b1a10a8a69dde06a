// Bank folders for the bank suites: banks and order files written by the
// record builder, never by the product.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/plugin/patch/patch_test_support.h"

namespace patchtest {

// A record of the blank graph under a name.
recordtest::Bytes namedRecord(const std::string& name);
// A bank whose slot i holds namedRecord(prefix + i).
recordtest::Bytes namedBank(const std::string& prefix);
std::vector<recordtest::Bytes> namedRecords(const std::string& prefix);

class BankTest : public PatchTest {
protected:
  BankTest();
  std::filesystem::path bankPath(const std::string& name) const { return folder / (name + ".qvb"); }
  void writeBank(const std::string& name) { writeBytes(bankPath(name), namedBank(name)); }
  void writeOrder(const std::string& fileName, const std::vector<std::string>& paths);
  juce::String folderText() const { return juce::String(folder.string()); }

  std::filesystem::path folder;
};

}  // namespace patchtest
