/*
 * Builds the cable-set table once: the 21 shape pictures are loaded, and each existing set gets
 * the three layers of its shape and its offset; getSet looks a set up by from * 4 + to.
 */
#include "plugin/editor/ShieldImg.h"

#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/FloorGeometry.h"

JUCE_IMPLEMENT_SINGLETON(ShieldImg)

namespace {

// Shape and offset of each set, by from * 4 + to; -1 where none exists.
constexpr struct {
  int shape, yOffset;
} kSets[16] = {
    {6, -266}, {0, -242}, {1, -249}, {-1, 0},  //
    {2, -243}, {6, -56},  {3, -28},  {1, -39},  //
    {4, -249}, {5, -28},  {6, 128},  {0, 152},  //
    {-1, 0},   {4, -39},  {2, 151},  {6, 339},
};

}  // namespace

ShieldImg::ShieldImg() {
  juce::Image shapes[7][3];
  for (int shape = 0; shape < 7; ++shape)
    for (int layer = 0; layer < 3; ++layer)
      shapes[shape][layer] = EditorArtwork::image("cable_s" + juce::String(shape) + "_" + juce::String(layer) + ".png");
  for (int index = 0; index < 16; ++index) {
    if (kSets[index].shape < 0) continue;
    exists[index] = true;
    // juce::Image copies share pixel data, so sets of one shape share its pictures.
    for (int layer = 0; layer < 3; ++layer) sets[index].layers[layer] = shapes[kSets[index].shape][layer];
    sets[index].yOffset = kSets[index].yOffset;
  }
}

// Clears JUCE's instance pointer so no later getInstance returns the deleted object.
ShieldImg::~ShieldImg() { clearSingletonInstance(); }

const CableSegment* ShieldImg::getSet(int fromRow, int toRow) const {
  if (!floorgeometry::isCableSet(fromRow, toRow)) return nullptr;
  // From row 1 to row 2 gives index 6: shape 3, offset -28.
  const int index = fromRow * 4 + toRow;
  return exists[index] ? &sets[index] : nullptr;
}

void CableSegment::draw(juce::Graphics& g, int layer) const {
  if (layer < 0 || layer > 2) return;
  const juce::Image& picture = layers[layer];
  // A zero width would keep the tiling loop below from advancing.
  if (!picture.isValid() || picture.getWidth() <= 0 || bounds.isEmpty()) return;
  juce::Graphics::ScopedSaveState state(g);
  g.reduceClipRegion(bounds);
  for (int x = bounds.getX(); x < bounds.getRight(); x += picture.getWidth()) g.drawImageAt(picture, x, bounds.getY());
}
