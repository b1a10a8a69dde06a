// The catalog's page factories and the thumbnail layout on an arbitrary
// catalog document: every page built as the catalog section builds it,
// its items made and laid out and its picture rendered.

#include <cstddef>
#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/QovJuce_CatalogXml.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/foundation/YStrings.h"
#include "plugin/editor/QovJuce_PageFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  juce::MessageManager::getInstance();  // this thread makes the pages' components
  auto catalog = QovJuce_CatalogXml::fromText(textFromBytes(data, size));
  QovJuce_NomalPageFactory normal(*catalog);
  QovJuce_ThumbnailPageFactory thumbnails(*catalog);
  for (juce::XmlElement* element = catalog->firstPage(); element != nullptr; element = catalog->nextPage()) {
    fuzz_support::reached();
    QovJuce_PageFactory& factory =
        catalog->isThumbnailPage() ? static_cast<QovJuce_PageFactory&>(thumbnails) : normal;
    auto page = factory.createPage(*element, {0, 0, QovJuce_Page::pageWidth, QovJuce_Page::pageHeight});
    page->setPageInfo(factory.createPageInfo(*element));
    page->setIcons(factory.createIcons(*element, nullptr));
    page->renderPageImage({}, {}, {});
  }
  // Pictures of one input do not outlive it.
  YLazySingleton<FlyWeight>::deleteInstance();
  return 0;
}
