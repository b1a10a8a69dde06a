/*
 * Builds an item's panel from its type description and serves it to the editor's sections.
 * Construction reads the geometry from "Total", builds the controls from "Ctrls" with this panel
 * as each one's listener, then hands backdrops to uncovered controls. That order matters:
 * giveBackdrops takes control bounds as background-image coordinates, which holds only while the
 * panel still sits at (0, 0), before any setPosition. Each gesture changes the item's parameter,
 * marks the patch edited and reloads every other control. Drawing paints the background and then
 * the controls in vector order; partial redraws repaint a changed control over its background part
 * and the parts of the controls overlapping it.
 */
#include "plugin/core/panels/TypeUI.h"

#include <algorithm>

#include "plugin/core/foundation/YXMLDocument.h"
#include "plugin/core/panels/PanelGeometry.h"

namespace {

// Jack hit areas reach 24 (input) or 58 (output) pixels to the left of the
// jack and 40 above it.
constexpr int kHitWidth = 82;
// 126 = 40 above + 78 jack height + 8 below; for an input jack the 82 width is 24 left + 34 jack +
// 24 right.
constexpr int kHitHeight = 126;
constexpr int kHitAbove = 40;
constexpr int kInputHitLeft = 24;
constexpr int kOutputHitLeft = 58;

// Only "Jack" children count, matched case-insensitively, so index i is the i-th Jack element; a
// missing PosX or PosY reads 0, the size is always the fixed jack size, and a null element gives
// an empty list.
std::vector<juce::Rectangle<int>> readJacks(const juce::XmlElement* jacks) {
  std::vector<juce::Rectangle<int>> rects;
  if (!jacks) return rects;
  for (const juce::XmlElement* jack : jacks->getChildIterator()) {
    if (!jack->getTagName().equalsIgnoreCase("Jack")) continue;
    rects.push_back(panelgeometry::rectangle(YXMLDocument::getElementInt(jack, "PosX", 0), YXMLDocument::getElementInt(jack, "PosY", 0),
                                             TypeUI::kJackWidth, TypeUI::kJackHeight));
  }
  return rects;
}

// Bounds-checked lookup: a negative or too large index gives nullopt instead of indexing past the
// vector.
std::optional<juce::Rectangle<int>> at(const std::vector<juce::Rectangle<int>>& rects, int index) {
  if (index < 0 || index >= static_cast<int>(rects.size())) return std::nullopt;
  return rects[static_cast<size_t>(index)];
}

}  // namespace

// The controller may be null; afterGesture checks it before marking the patch edited.
TypeUI::TypeUI(ItemControllerLink* instanceController, NetListItem& panelItem, PanelKind kind)
    : item(panelItem), controller(instanceController), backgroundImage(panelItem.getBackgroundImage()), panelKind(kind) {
  readGeometry();
  buildControls();
  giveBackdrops();
}

TypeUI::~TypeUI() = default;

// Without a description or a "Total" element, the bounds keep their empty default and there are no
// jacks, hit areas, magnified area or jack span.
void TypeUI::readGeometry() {
  const TypeDescription* type = description();
  const juce::XmlElement* total = type ? type->find("Total") : nullptr;
  if (!total) return;
  // A width or height of 0 (or none) takes the background image's.
  const auto dimension = [total](const char* name, int fallback) {
    const int value = YXMLDocument::getElementInt(total, name, 0);
    return panelgeometry::size(value != 0 ? value : fallback);
  };
  // Example: Width 0 with a background image 300 wide takes size(300); Width 250 takes size(250)
  // whatever the image is.
  bounds.setSize(dimension("Width", backgroundImage.getWidth()), dimension("Height", backgroundImage.getHeight()));
  inputJacks = readJacks(YXMLDocument::findElement(total, "Inputs"));
  outputJacks = readJacks(YXMLDocument::findElement(total, "Outputs"));
  // Hit areas are kept parallel to the jacks, so the same index serves both; a jack at (100, 50)
  // gives an input hit area of (76, 10, 82, 126).
  for (const auto& jack : inputJacks)
    inputJackHitAreas.emplace_back(jack.getX() - kInputHitLeft, jack.getY() - kHitAbove, kHitWidth, kHitHeight);
  for (const auto& jack : outputJacks)
    outputJackHitAreas.emplace_back(jack.getX() - kOutputHitLeft, jack.getY() - kHitAbove, kHitWidth, kHitHeight);
  // Any missing "YeltArea" value reads 0, so an absent element gives an empty area at the origin.
  magnifyArea = panelgeometry::rectangle(YXMLDocument::getElementInt(total, "YeltArea/X", 0), YXMLDocument::getElementInt(total, "YeltArea/Y", 0),
                                         YXMLDocument::getElementInt(total, "YeltArea/Width", 0),
                                         YXMLDocument::getElementInt(total, "YeltArea/Height", 0));
  // From the first input jack to the end of the first output jack.
  const int left = inputJacks.empty() ? 0 : inputJacks.front().getX();
  // Without output jacks the span runs to the panel's width. Example: input at x 10 and output at
  // x 200 (right 234) give x = bounds.x + 10 and width 224; an output left of the input clamps the
  // width to 0.
  const int right = outputJacks.empty() ? bounds.getWidth() : outputJacks.front().getRight();
  jackSpan = {bounds.getX() + left, bounds.getY(), std::max(0, right - left), bounds.getHeight()};
}

// Only "Ctrl" children count; a missing index attribute asks for control 0 and a null result is
// skipped. The vector owns the controls and keeps description order, which is the drawing order,
// with later controls winning hit tests.
void TypeUI::buildControls() {
  const TypeDescription* type = description();
  const juce::XmlElement* list = type ? type->find("Ctrls") : nullptr;
  if (!list) return;
  for (const juce::XmlElement* element : list->getChildIterator()) {
    if (!element->getTagName().equalsIgnoreCase("Ctrl")) continue;
    std::unique_ptr<CtrlBase> control(item.createControl(element->getIntAttribute("index", 0)));
    if (!control) continue;
    control->setListener(this);
    controls.push_back(std::move(control));
  }
}

namespace {

// An invalid image is never opaque and one without alpha always is; otherwise every pixel is
// scanned and any alpha below 255 makes it not opaque.
bool isOpaque(const juce::Image& image) {
  if (!image.isValid()) return false;
  if (!image.hasAlphaChannel()) return true;
  const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x)
      if (pixels.getPixelColour(x, y).getAlpha() != 255) return false;
  return true;
}

}  // namespace

void TypeUI::giveBackdrops() {
  if (!isOpaque(backgroundImage)) return;
  for (auto& control : controls) {
    const juce::Rectangle<int> area = control->getBounds();  // the panel is at (0, 0) still
    // The control must lie wholly inside the image so that its position maps to real background
    // pixels.
    if (!backgroundImage.getBounds().contains(area)) continue;
    bool covered = false;
    // A control counts as covered if any other control's bounds intersect it at all.
    for (auto& other : controls) covered = covered || (other != control && other->getBounds().intersects(area));
    if (!covered) control->setBackdrop(backgroundImage, area.getPosition());
  }
}

// Null for any index outside 0 .. getNumControls() - 1.
CtrlBase* TypeUI::getControl(int index) const {
  return index >= 0 && index < getNumControls() ? controls[static_cast<size_t>(index)].get() : nullptr;
}

// ---- gestures -------------------------------------------------------------

void TypeUI::valueChanged(CtrlBase* control) {
  item.setParamStep(control->getParamIndex(), control->getValue(), true);
  afterGesture(control);
}

void TypeUI::pressed(CtrlBase* control) {
  item.tap(control->getParamIndex(), true);
  afterGesture(control);
}

void TypeUI::setRealValue(CtrlBase* control, double seconds) {
  item.setTime(control->getParamIndex(), seconds);
  afterGesture(control);
}

// The gesturing control is skipped, since it already shows its own value; every other control
// reloads its step so anything the item changed alongside shows.
void TypeUI::afterGesture(const CtrlBase* control) {
  if (controller) controller->markPatchEdited();
  refreshOthers(control);
}

void TypeUI::refreshControl(CtrlBase& control) {
  control.setValue(item.getParamStep(control.getParamIndex(), true));
  // A second parameter index of -1 means the control has none, so value2 is left alone.
  if (control.getParam2Index() != -1) control.setValue2(item.getParamStep(control.getParam2Index(), true));
}

// A null changed control matches none, so every control is refreshed.
void TypeUI::refreshOthers(const CtrlBase* changed) {
  for (auto& control : controls)
    if (control.get() != changed) refreshControl(*control);
}

void TypeUI::refreshValues(std::int32_t, bool fromStored) {
  // The step argument is unused, and a refresh not from the stored values does nothing.
  if (fromStored) refreshOthers(nullptr);
}

// ---- geometry and queries -------------------------------------------------

int TypeUI::getNumInputPins() { return item.getNumInputPins(); }
int TypeUI::getNumOutputPins() { return item.getNumOutputPins(); }

std::optional<juce::Rectangle<int>> TypeUI::getInputJackRect(int index) const { return at(inputJacks, index); }
std::optional<juce::Rectangle<int>> TypeUI::getOutputJackRect(int index) const { return at(outputJacks, index); }
std::optional<juce::Rectangle<int>> TypeUI::getInputJackHitRect(int index) const { return at(inputJackHitAreas, index); }
std::optional<juce::Rectangle<int>> TypeUI::getOutputJackHitRect(int index) const { return at(outputJackHitAreas, index); }

void TypeUI::setPosition(int x, int y) { moveTo(panelgeometry::position(x), panelgeometry::position(y)); }

// Controls move by the delta, keeping their offsets inside the panel; the jack span keeps its size
// and is re-anchored at the first input jack. Example: from (0, 0), moveTo(100, 20) moves each
// control by (100, 20).
void TypeUI::moveTo(int x, int y) {
  const int dx = x - bounds.getX();
  const int dy = y - bounds.getY();
  for (auto& control : controls) control->moveBy(dx, dy);
  bounds.setPosition(x, y);
  jackSpan.setPosition(x + (inputJacks.empty() ? 0 : inputJacks.front().getX()), y);
}

void TypeUI::placeOnSignalLine(int x) {
  if (inputJacks.empty()) {
    setPosition(x, kSignalLineY);
    return;
  }
  // Example: a first input jack at (12, 150) with x 300 calls setPosition(288, 83).
  setPosition(x - inputJacks.front().getX(), kSignalLineY - inputJacks.front().getY());
}

// Only outputs 0 and 1 index the item's arrays; any other output, negative ones included, gives 0.
int TypeUI::getDestinationNode(int output) const { return output == 0 || output == 1 ? item.outNodes[output] : 0; }
int TypeUI::getDestinationPin(int output) const { return output == 0 || output == 1 ? item.outPins[output] : 0; }
int TypeUI::getOutputFlag(int output) const { return output == 0 || output == 1 ? item.outFlags[output] : 0; }

CtrlBase* TypeUI::findControlAt(int x, int y) const {
  // Searched from the back so the control drawn last, on top, wins; disabled controls never match.
  for (auto control = controls.rbegin(); control != controls.rend(); ++control)
    if ((*control)->isEnabled() && (*control)->hitTest(x, y)) return control->get();
  return nullptr;
}

bool TypeUI::getToolTipText(const CtrlBase* control, std::string& text) const {
  // On false the text is left unchanged.
  if (!control || control->isToolTipDisabled()) return false;
  text = item.getParamFullText(control->getParamIndex());
  return true;
}

juce::Image TypeUI::createDragImage() const {
  const juce::Image thumbnail = item.getThumbnailImage();
  if (!thumbnail.isValid()) return {};
  // 64-bit sizes keep the scaling products from overflowing. Example: 256 x 64 becomes 128 x 32;
  // 64 x 300 skips the first step and becomes 27 x 128.
  std::int64_t width = thumbnail.getWidth(), height = thumbnail.getHeight();
  if (width > kDragImageSize) {
    height = height * kDragImageSize / width;
    width = kDragImageSize;
  }
  if (height > kDragImageSize) {
    width = width * kDragImageSize / height;
    height = kDragImageSize;
  }
  // Integer division can reach 0 for a very thin thumbnail, so each side is at least 1 pixel.
  juce::Image image(juce::Image::ARGB, static_cast<int>(std::max<std::int64_t>(width, 1)), static_cast<int>(std::max<std::int64_t>(height, 1)), true);
  {
    // The graphics context is scoped so drawing finishes before the alphas are scaled.
    juce::Graphics g(image);
    g.drawImage(thumbnail, image.getBounds().toFloat());
  }
  image.multiplyAllAlphas(0.6f);
  return image;
}

// ---- drawing --------------------------------------------------------------

void TypeUI::drawBackgroundPart(juce::Graphics& g, juce::Rectangle<int> area) const {
  if (!backgroundImage.isValid()) return;
  // The saved state restores the clip on return, so the reduced region never leaks into the
  // caller's later drawing.
  juce::Graphics::ScopedSaveState state(g);
  g.reduceClipRegion(area);
  // The whole image is drawn at the panel's position and the clip keeps only the area.
  g.drawImageAt(backgroundImage, bounds.getX(), bounds.getY());
}

void TypeUI::drawAll(juce::Graphics& g) {
  if (backgroundImage.isValid()) g.drawImageAt(backgroundImage, bounds.getX(), bounds.getY());
  for (auto& control : controls) control->draw(g);
}

// A control that draws its own backdrop needs no background under it. Overlapping controls redraw
// only their part inside the changed area, in vector order, so the stacking matches drawAll.
void TypeUI::redrawControl(juce::Graphics& g, CtrlBase& changed) {
  const juce::Rectangle<int> area = changed.getBounds();
  if (!changed.drawsBackdrop()) drawBackgroundPart(g, area);
  for (auto& control : controls) {
    if (control.get() == &changed) control->draw(g);
    else if (control->getBounds().intersects(area)) control->drawPart(g, area);
  }
}

bool TypeUI::isOverlapped(const CtrlBase& control) const {
  return std::any_of(controls.begin(), controls.end(), [&control](const auto& other) {
    return other.get() != &control && other->getBounds().intersects(control.getBounds());
  });
}

void TypeUI::redrawChangedControls(juce::Graphics& g) {
  for (auto& changed : controls)
    if (changed->needsRedraw()) redrawControl(g, *changed);
}

void TypeUI::redrawChangedControls(juce::Image& canvas) {
  // The graphics context is made only when some control cannot be copied, and the same one is
  // reused for the rest.
  std::optional<juce::Graphics> g;
  for (auto& changed : controls) {
    if (!changed->needsRedraw()) continue;
    // An overlapped control must be composed with its neighbours; when copyInto fails, it falls
    // back to drawing.
    if (!isOverlapped(*changed) && changed->copyInto(canvas)) continue;
    if (!g) g.emplace(canvas);
    redrawControl(*g, *changed);
  }
}
