/*
 * Builds both cursor sets from GIF artwork. cursorArt has one entry per kind from 1 up, so kind k
 * reads entry k-1, and slot 0 of each set is the normal arrow. pick checks the kind's range before
 * indexing.
 */
#include "plugin/core/foundation/YCursors.h"

#include <QovArtwork.h>

namespace {

struct CursorArt {
  const char* data;
  int size;
  int hotX;
  int hotY;
};

// The two numbers after the size are the hot spot, the pixel of the image where the click lands.
const CursorArt cursorArt[YCursors::kindCount - 1] = {
    {QovArtwork::cursor_pen_gif, QovArtwork::cursor_pen_gifSize, 2, 2},
    {QovArtwork::cursor_grab_gif, QovArtwork::cursor_grab_gifSize, 12, 12},
    {QovArtwork::cursor_hand_gif, QovArtwork::cursor_hand_gifSize, 12, 12},
    {QovArtwork::cursor_point_gif, QovArtwork::cursor_point_gifSize, 6, 0},
    {QovArtwork::cursor_not_allowed_gif, QovArtwork::cursor_not_allowed_gifSize, 0, 0},
};

juce::MouseCursor makeCursor(const CursorArt& art) {
  const auto image = juce::ImageFileFormat::loadFrom(art.data, static_cast<size_t>(art.size));
  // An image that fails to decode falls back to the arrow, never an empty cursor.
  if (!image.isValid()) return juce::MouseCursor::NormalCursor;
  return juce::MouseCursor(image, art.hotX, art.hotY);
}

juce::MouseCursor pick(const std::array<juce::MouseCursor, YCursors::kindCount>& set, int kind) {
  return kind >= 1 && kind < YCursors::kindCount ? set[static_cast<size_t>(kind)] : set[0];
}

}  // namespace

YCursors::YCursors() {
  main_[0] = alternate_[0] = juce::MouseCursor::NormalCursor;
  for (size_t kind = 1; kind < kindCount; ++kind) {
    main_[kind] = makeCursor(cursorArt[kind - 1]);
    // Decoded once per set, so the main and alternate cursor of a kind are separate cursor objects
    // from the same image.
    alternate_[kind] = makeCursor(cursorArt[kind - 1]);
  }
}

YCursors::~YCursors() = default;

juce::MouseCursor YCursors::getCursor(int kind) const { return pick(main_, kind); }
juce::MouseCursor YCursors::getAlternateCursor(int kind) const { return pick(alternate_, kind); }
