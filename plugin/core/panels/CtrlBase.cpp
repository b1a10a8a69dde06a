/*
 * Gives every panel control its shared state and drawing. The constructor clamps the described
 * values, hit tests use the rectangle or the listed areas, and frame images are loaded once per
 * frame and kept. Each of the three draw paths first prepares the image for shownFrame when it
 * differs from loadedFrame. draw and copyInto then record that frame in drawnFrame, which
 * needsRedraw compares, while drawPart leaves drawnFrame alone. The gesture helpers clamp a new
 * value and report it to the listener, if one is set.
 */
#include "plugin/core/panels/CtrlBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "plugin/core/graph/TypeResources.h"
#include "plugin/core/panels/ListenerCtrlBase.h"
#include "plugin/core/panels/PanelGeometry.h"

namespace {

// Once this many composites are kept, the whole map is dropped before the next one is added.
constexpr std::size_t kKeptComposites = 64;

// A described max of -1 takes the kind's default; any other max is a frame count whose last frame
// is one less, never below -1: max 10 gives 9, while max 0 and max -5 give -1, which clampFrame
// treats as 0.
std::int32_t maxFrameOf(std::int32_t max, std::int32_t defaultMaxFrame) {
  if (max == -1) return defaultMaxFrame;
  return static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{max} - 1, -1));
}

}  // namespace

// Geometry goes through panelgeometry, and the default step is clamped into 0..steps, with a
// negative steps count treated as 0.
CtrlBase::CtrlBase(Kind controlKind, const ControlDescription& described, std::int32_t defaultMaxFrame)
    : kind(controlKind),
      imageFolder(described.imageFolder),
      imageName(described.imageName),
      rect(panelgeometry::rectangle(described.x, described.y, described.width, described.height)),
      centre(static_cast<float>(panelgeometry::position(described.centreX)), static_cast<float>(panelgeometry::position(described.centreY))),
      controlIndex(described.controlIndex),
      paramIndex(described.paramIndex),
      defaultValue(std::clamp(described.defaultStep, 0, std::max(described.steps, 0))),
      steps(described.steps),
      maxFrame(maxFrameOf(described.max, defaultMaxFrame)),
      hitAreas(described.hitAreas),
      subCtrl(described.subCtrl),
      toolTipDisabled(described.toolTipDisabled),
      initWhenCtrlClick(described.initWhenCtrlClick),
      param2Index(described.param2Index),
      steps2(described.steps2) {
  // Both values go through their setters in the body, after steps and steps2 are set, so they are
  // clamped like any later value.
  setValue(described.currentStep);
  setValue2(described.value2);
}

CtrlBase::~CtrlBase() = default;

// Clamping is done in 64 bits before narrowing: with steps 10, a step of 15 becomes 10 and a step
// of -3 becomes 0.
void CtrlBase::setValue(std::int64_t step) { value = static_cast<std::int32_t>(std::clamp<std::int64_t>(step, 0, std::max(steps, 0))); }
void CtrlBase::setValue2(std::int64_t step) { value2 = static_cast<std::int32_t>(std::clamp<std::int64_t>(step, 0, std::max(steps2, 0))); }

std::int64_t CtrlBase::clampFrame(std::int64_t frame) const { return std::clamp<std::int64_t>(frame, 0, std::max(maxFrame, 0)); }

// The product is taken in 64 bits: with the knob's default maxFrame 48, steps 10 and value 5, 48 x
// 5 / 10 gives frame 24.
std::int64_t CtrlBase::valueFrame() const {
  if (steps <= 0) return 0;
  return clampFrame(std::int64_t{maxFrame} * value / steps);
}

// Edges are summed in 64 bits so that left + width cannot overflow; the right and bottom edges lie
// outside.
bool CtrlBase::hitTest(int x, int y) const {
  const auto inside = [x, y](std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height) {
    return x >= left && y >= top && x < left + width && y < top + height;
  };
  if (hitAreas.empty()) return inside(rect.getX(), rect.getY(), rect.getWidth(), rect.getHeight());
  juce::Rectangle<int> origin;
  // Rectangular areas are relative to the listener's origin, which is zero without a listener.
  if (listener) listener->getOrigin(origin);
  for (const ControlHitArea& area : hitAreas) {
    if (area.circle) {
      // A circle is centred at centre, measured from the rectangle's top-left corner; a point
      // exactly on its radius counts as a hit.
      const double dx = double(x) - centre.x - rect.getX();
      const double dy = double(y) - centre.y - rect.getY();
      if (dx * dx + dy * dy <= double(area.radius) * area.radius) return true;
    } else if (inside(std::int64_t{area.x} + origin.getX(), std::int64_t{area.y} + origin.getY(), area.width, area.height)) {
      return true;
    }
  }
  return false;
}

juce::Image CtrlBase::frameImage(std::int64_t frame) {
  // Failed loads are kept too, as null images, so a missing frame is not looked up again.
  if (auto found = frames.find(frame); found != frames.end()) return found->second;
  juce::Image image;
  if (TypeResources* resources = processTypeResources()) {
    char number[24];
    // The frame number is zero-padded to two digits: frame 3 reads "03" and frame 12 stays "12".
    std::snprintf(number, sizeof number, "%02lld", static_cast<long long>(frame));
    image = resources->loadTypeImage(imageFolder, imageName + number);
  }
  frames.emplace(frame, image);
  return image;
}

void CtrlBase::prepareImage(std::int64_t frame) { preparedImage = frameImage(frame); }

void CtrlBase::setBackdrop(const juce::Image& background, juce::Point<int> offset) {
  backdrop = background;
  backdropOffset = offset;
  // Each composite contains the old backdrop, so all of them are dropped.
  composites.clear();
}

juce::Image CtrlBase::composite(std::int64_t frame, const juce::Image& picture) {
  // A picture larger than the rectangle, or an empty rectangle, gives no composite, and the caller
  // then draws the bare picture.
  if (picture.getWidth() > rect.getWidth() || picture.getHeight() > rect.getHeight() || rect.isEmpty()) return {};
  if (auto found = composites.find(frame); found != composites.end()) return found->second;
  juce::Image image(juce::Image::RGB, rect.getWidth(), rect.getHeight(), false);
  {
    juce::Graphics g(image);
    // The backdrop is drawn shifted by the offset, so the part the control covers lands at the
    // image's origin.
    g.drawImageAt(backdrop, -backdropOffset.x, -backdropOffset.y);
    g.drawImageAt(picture, 0, 0);
  }
  // A slider's frames are pixel offsets: keep only recent ones.
  if (composites.size() >= kKeptComposites) composites.clear();
  composites.emplace(frame, image);
  return image;
}

juce::Image CtrlBase::pictureToDraw() {
  const std::int64_t frame = shownFrame();
  // The image is prepared again only when the shown frame has changed or nothing has been prepared
  // yet.
  if (!prepared || frame != loadedFrame) {
    prepareImage(frame);
    prepared = true;
    loadedFrame = frame;
  }
  juce::Image image = currentImage();
  if (image.isValid() && backdrop.isValid())
    if (juce::Image withBackdrop = composite(loadedFrame, image); withBackdrop.isValid()) image = withBackdrop;
  return image;
}

void CtrlBase::draw(juce::Graphics& g) {
  const juce::Image image = pictureToDraw();
  if (image.isValid()) g.drawImageAt(image, rect.getX(), rect.getY());
  // Recording the frame makes needsRedraw false until the state asks for another frame.
  drawnFrame = loadedFrame;
}

bool CtrlBase::copyInto(juce::Image& canvas) {
  if (canvas.getFormat() != juce::Image::RGB || !canvas.getBounds().contains(rect) || rect.isEmpty()) return false;
  const juce::Image image = pictureToDraw();
  // Only an RGB picture of exactly the rectangle's size qualifies, such as a composite. Both
  // images then share the pixel stride, so each row is width x stride bytes.
  if (!image.isValid() || image.getFormat() != juce::Image::RGB || image.getBounds() != rect.withZeroOrigin()) return false;
  const juce::Image::BitmapData from(image, juce::Image::BitmapData::readOnly);
  juce::Image::BitmapData to(canvas, rect.getX(), rect.getY(), rect.getWidth(), rect.getHeight(), juce::Image::BitmapData::writeOnly);
  const auto rowBytes = static_cast<std::size_t>(rect.getWidth() * to.pixelStride);
  for (int y = 0; y < rect.getHeight(); ++y) std::memcpy(to.getLinePointer(y), from.getLinePointer(y), rowBytes);
  drawnFrame = loadedFrame;
  return true;
}

void CtrlBase::drawPart(juce::Graphics& g, juce::Rectangle<int> clip) {
  // Nothing outside the control's rectangle is touched.
  const juce::Rectangle<int> area = clip.getIntersection(rect);
  if (area.isEmpty()) return;
  const std::int64_t frame = shownFrame();
  if (!prepared || frame != loadedFrame) {
    prepareImage(frame);
    prepared = true;
    loadedFrame = frame;
  }
  // The bare frame picture is drawn here, without the backdrop composite.
  const juce::Image image = currentImage();
  if (!image.isValid()) return;
  juce::Graphics::ScopedSaveState state(g);
  g.reduceClipRegion(area);
  g.drawImageAt(image, rect.getX(), rect.getY());
}

void CtrlBase::beginDrag(const juce::MouseEvent& e, DragAnchor& anchor) {
  if (!startsGesture(e)) return;
  // The anchor keeps the value from before any reset.
  anchor.start(value, e.y, e.mods.isShiftDown());
  // A ctrl+click reset is reported even when the value already was the default.
  if (ctrlClickResets(e)) {
    setValue(defaultValue);
    reportValueChanged();
  }
}

void CtrlBase::changeValue(std::int64_t step) {
  const std::int32_t before = value;
  setValue(step);
  // The comparison follows the clamp, so a drag held past either end reports only once.
  if (value != before) reportValueChanged();
}

void CtrlBase::reportValueChanged() {
  if (listener) listener->valueChanged(this);
}

void CtrlBase::reportPressed() {
  if (listener) listener->pressed(this);
}
