// Catalog name lookups: the first line of the input is the effect type, the
// rest the catalog document.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/foundation/QovJuce_CatalogXml.h"
#include "plugin/core/foundation/YStrings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = textFromBytes(data, size);
  fuzz_support::reached();
  YXMLDocument document(text.fromFirstOccurrenceOf("\n", false, false));
  QovJuce_CatalogXml::findCatalogName(document.getRoot(), text.upToFirstOccurrenceOf("\n", false, false));
  return 0;
}
