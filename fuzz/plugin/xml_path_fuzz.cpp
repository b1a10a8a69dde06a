// XML path lookups: the first line of the input is a path (plain and
// filtered), the rest the document.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/foundation/YStrings.h"
#include "plugin/core/foundation/YXMLDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = textFromBytes(data, size);
  const auto path = text.upToFirstOccurrenceOf("\n", false, false);
  fuzz_support::reached();
  YXMLDocument document(text.fromFirstOccurrenceOf("\n", false, false));
  document.getText(path);
  document.getInt(path);
  YXMLDocument::findFilteredElement(document.getRoot(), path);
  YXMLDocument::getFilteredElementInt(document.getRoot(), path);
  return 0;
}
