/*
 * Handles an item's lifetime, its type description and its panel, finding type resources and the
 * panel factory through process-wide atomic pointers. loadTypeXml reads and parses the description
 * once, and only when that succeeds does it reference the type's images. The destructor releases
 * those images only in that case. createTypeUI loads the description before calling the factory,
 * so a panel can read it, and then publishes the panel for other threads.
 */
#include "plugin/core/graph/NetListItem.h"

#include "common/name_validator.h"
#include "plugin/core/graph/TypeResources.h"

namespace {

std::atomic<NetListItem::PanelFactory> panelFactory{nullptr};
std::atomic<TypeResources*> typeResources{nullptr};

}  // namespace

TypeResources* processTypeResources() { return typeResources.load(); }
void setProcessTypeResources(TypeResources* resources) { typeResources.store(resources); }

void NetListItem::setPanelFactory(PanelFactory factory) { panelFactory.store(factory); }

NetListItem::NetListItem(ItemControllerLink* owner, std::string name) : controller(owner), typeName(std::move(name)) {}

NetListItem::~NetListItem() {
  // The published pointer is cleared before the panel is destroyed, so readers on other threads
  // stop seeing it first.
  panel.store(nullptr);
  ownedPanel.reset();
  // Releasing only when loadTypeXml took a reference keeps each reference paired with exactly one
  // release.
  if (imagesReferenced) {
    if (TypeResources* resources = processTypeResources()) resources->releaseTypeImages(typeName);
  }
}

void NetListItem::release() {
  if (refCount.fetch_sub(1) == 1) delete this;
}

void NetListItem::loadTypeXml() {
  if (descriptionLoaded) return;
  // The flag is set before any check, so a failure (no resources, an unsafe name, no text, a parse
  // error) is not retried on later calls.
  descriptionLoaded = true;
  TypeResources* resources = processTypeResources();
  // The name comes from patch records: it must be one plain name before it
  // becomes part of an archive path.
  if (!resources || !common::is_safe_name(typeName)) return;
  const std::optional<std::string> text = resources->readTypeDescription(typeName);
  if (!text) return;
  description = TypeDescription::parse(*text);
  if (!description) return;
  resources->referenceTypeImages(typeName);
  imagesReferenced = true;
  willSetRules = description->readWillSetRules();
}

ItemPanel* NetListItem::createTypeUI() {
  // An existing panel is reused. If no factory was installed, ownedPanel stays null and a later
  // call tries again.
  if (ownedPanel) return ownedPanel.get();
  loadTypeXml();
  if (PanelFactory factory = panelFactory.load()) ownedPanel = factory(*this);
  // Module notifications read the panel on other threads.
  panel.store(ownedPanel.get(), std::memory_order_release);
  return ownedPanel.get();
}

juce::Image NetListItem::loadNamedImage(std::string_view path) {
  TypeResources* resources = processTypeResources();
  if (!description || !resources) return {};
  const std::optional<std::string> name = description->getText(path);
  // A missing or empty name in the description gives an empty image, just as a missing description
  // does.
  if (!name || name->empty()) return {};
  return resources->loadTypeImage(typeName, *name);
}

juce::Image NetListItem::getBackgroundImage() { return loadNamedImage("Total/BkgdImg/Img"); }
juce::Image NetListItem::getThumbnailImage() { return loadNamedImage("Total/Thumb"); }
