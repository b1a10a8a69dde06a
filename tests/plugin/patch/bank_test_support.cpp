/*
 * Builds bank bytes for the bank tests through the record builder and writes order files into a
 * test folder. namedRecords makes 128 blank-graph records named prefix plus slot index, and
 * namedBank wraps them in one bank. BankTest creates its banks folder under the simulated machine
 * root when it is constructed.
 */
#include "tests/plugin/patch/bank_test_support.h"

#include <fstream>

namespace patchtest {

recordtest::Bytes namedRecord(const std::string& name) {
  return recordtest::record(name, 0, recordtest::blankAssignBlock(), recordtest::graphBlock(recordtest::blankGraph()));
}

std::vector<recordtest::Bytes> namedRecords(const std::string& prefix) {
  std::vector<recordtest::Bytes> records;
  for (int i = 0; i < 128; ++i) records.push_back(namedRecord(prefix + std::to_string(i)));
  return records;
}

recordtest::Bytes namedBank(const std::string& prefix) { return recordtest::bank(namedRecords(prefix)); }

BankTest::BankTest() : folder(machine_.root() / "banks") { std::filesystem::create_directories(folder); }

void BankTest::writeOrder(const std::string& fileName, const std::vector<std::string>& paths) {
  std::ofstream out(folder / fileName);
  // BankListNum is always written as 99, whatever number of paths follows.
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BankOrderInf_Setting>\n  <BankListNum>99</BankListNum>\n  <BankList>\n";
  for (const std::string& path : paths) out << "    <Path>" << path << "</Path>\n";
  out << "  </BankList>\n</BankOrderInf_Setting>\n";
}

}  // namespace patchtest
