// A bank file's bytes from outside: parsed; a bank that loads is written back
// and must parse again to the same records and names.
#include <cstdlib>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/patch/BankFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy: reading past the input is caught.
  const std::vector<std::uint8_t> bytes(data, data + size);
  fuzz_support::reached();
  const std::optional<BankContent> bank = parseBankBytes(bytes.data(), bytes.size());
  if (!bank) return 0;
  if (bank->records.size() != kBankSlots || bank->patchNames.size() != kBankSlots) std::abort();
  const std::vector<std::uint8_t> written = bankBytes(*bank);
  const std::optional<BankContent> again = parseBankBytes(written.data(), written.size());
  if (!again || again->records != bank->records || again->patchNames != bank->patchNames) std::abort();
  return 0;
}
