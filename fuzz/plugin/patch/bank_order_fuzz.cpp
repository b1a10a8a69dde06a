// The bank order file from outside: its names read and applied to a bank
// list. The list keeps its banks, only reordered, and the tracked bank keeps
// its name.
#include <cstdlib>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/foundation/YStrings.h"
#include "plugin/core/patch/BankOrderFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::reached();
  const std::optional<juce::StringArray> names = BankOrderFile::readNames(textFromBytes(data, size));
  if (!names) return 0;
  const juce::StringArray banks{"a", "b", "c", "00000000", "x_0001", "Bass"};
  for (int tracked = -1; tracked < banks.size(); ++tracked) {
    juce::StringArray list = banks;
    int index = tracked;
    BankOrderFile::applyOrder(list, index, *names);
    juce::StringArray sorted = list, expected = banks;
    sorted.sort(false);
    expected.sort(false);
    if (sorted != expected) std::abort();
    if (tracked == -1 ? index != -1 : list[index] != banks[tracked]) std::abort();
  }
  return 0;
}
