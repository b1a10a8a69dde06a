// The editor's pictures, compiled into the plug-in from
// plugin/editor/artwork (their list is artwork/editor_artwork.manifest).
// Decoded once and kept in the shared image cache while the hub keeps it;
// without a cache each call decodes. Any thread.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace EditorArtwork {

// The picture of that file name ("layout_all.jpg"); a null image when the
// plug-in holds none of that name.
juce::Image image(const juce::String& fileName);
// The compiled-in bytes of that file name; null (size 0) when none.
const void* data(const juce::String& fileName, int& size);

}  // namespace EditorArtwork
