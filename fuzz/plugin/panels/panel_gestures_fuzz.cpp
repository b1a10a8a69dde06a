// A panel built from an arbitrary type description and driven with mouse
// gestures. The input is the description text, then (after a zero byte)
// the panel's kind and gestures of four bytes each: what (press, drag,
// release, redraw), x, y and the modifier keys. The item is bound to the
// all-kinds test module, so controls get parameters of every kind of step
// count; pictures are made on request, solid, of a size from their name.
// Time keys are never released: that opens a modal window.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/graph/TypeResources.h"
#include "plugin/core/panels/TypeUI.h"
#include "plugin/core/panels/TypeUIFactory.h"

namespace {

class GeneratedArchive : public TypeResources {
public:
  std::string description;
  std::optional<std::string> readTypeDescription(const std::string&) override { return description; }
  void referenceTypeImages(const std::string&) override {}
  void releaseTypeImages(const std::string&) override {}
  juce::Image loadTypeImage(const std::string&, const std::string& name) override {
    auto found = images.find(name);
    if (found != images.end()) return found->second;
    const std::size_t hash = std::hash<std::string>()(name);
    juce::Image image(juce::Image::ARGB, 1 + static_cast<int>(hash % 64), 1 + static_cast<int>((hash >> 8) % 64), false);
    image.clear(image.getBounds(), juce::Colour(static_cast<juce::uint32>(hash)));
    return images.emplace(name, image).first->second;
  }

private:
  std::map<std::string, juce::Image> images;
};

struct Setup {
  Setup() {
    char pattern[] = "/tmp/yelt-panel-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    fuzz_support::require_set_up(made != nullptr, "no temporary folder");
    folder = made;
    std::filesystem::copy_file(std::filesystem::path(YELT_TEST_MODULES_DIR) / "TestAllParams.so", folder / "TestAllParams.so");
    loader = std::make_unique<DspLoader>(folder);
    loader->waitForScan();
    fuzz_support::require_set_up(!loader->loadedNames().empty(), "the test module does not load");
    setProcessDspLoader(loader.get());
    setProcessTypeResources(&archive);
    TypeUIFactory::install();
    juce::MessageManager::getInstance();  // this thread draws and moves panels
  }
  ~Setup() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
  std::unique_ptr<DspLoader> loader;
  GeneratedArchive archive;
};

juce::MouseEvent mouseAt(int x, int y, std::uint8_t keys) {
  static juce::Component nowhere;
  juce::ModifierKeys mods((keys & 1 ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys::rightButtonModifier) |
                          (keys & 2 ? juce::ModifierKeys::shiftModifier : 0) | (keys & 4 ? juce::ModifierKeys::ctrlModifier : 0));
  const juce::Point<float> at(static_cast<float>(x), static_cast<float>(y));
  const juce::Time now;
  return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &nowhere,
                          &nowhere, now, at, now, 1, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  const std::uint8_t* end = data + size;
  const std::uint8_t* split = std::find(data, end, std::uint8_t{0});
  setup.archive.description.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(split - data));
  const std::uint8_t* gestures = split == end ? end : split + 1;

  TypeLib item("TestAllParams", nullptr, true, true);
  item.kind = gestures < end ? 1 + *gestures++ % 7 : NetListItem::effect;
  auto* panel = static_cast<TypeUI*>(item.createTypeUI());
  if (!panel) std::abort();
  fuzz_support::reached();
  juce::Image canvas(juce::Image::RGB, 256, 256, true);
  juce::Graphics g(canvas);
  panel->setPosition(8, 8);
  panel->drawAll(g);

  CtrlBase* target = nullptr;
  for (; end - gestures >= 4; gestures += 4) {
    const int x = gestures[1] * 2 - 8, y = gestures[2] * 2 - 8;
    const juce::MouseEvent e = mouseAt(x, y, gestures[3]);
    switch (gestures[0] % 6) {
      case 0: target = panel->findControlAt(x, y); if (target) target->mouseDown(e); break;
      case 1: if (target) target->mouseDrag(e); break;
      case 2:
        if (target && target->getKind() != CtrlBase::timeInput) target->mouseUp(e);
        target = nullptr;
        break;
      case 3: panel->redrawChangedControls(g); break;
      case 4: panel->placeOnSignalLine(x); break;
      default: {
        std::string text;
        panel->getToolTipText(target, text);
        panel->refreshValues(x, (y & 1) != 0);
        break;
      }
    }
  }
  panel->redrawChangedControls(g);
  for (int i = 0; i < panel->getNumControls(); ++i)
    if (panel->getControl(i)->needsRedraw()) std::abort();
  panel->createDragImage();
  return 0;
}
