#pragma once
// Resource archives (".yrc"): a tree of named entries in one file. A file
// path that does not exist on disk is looked up inside the archive file that
// is its nearest existing ancestor, so "<archive>/resource/knob.png" reads the
// entry "resource" / "knob.png" unless such a file exists on disk.
//
// Every count, offset and size read from an archive is checked against the
// archive's length before it is used, and nothing larger than maxResourceBytes
// is read.

#include <juce_graphics/juce_graphics.h>

namespace ResourceArchive {

inline constexpr const char* headerText = "YELT QOV       ARCHIVE DATA VER1000         ";
inline constexpr int headerBytes = 48;
inline constexpr int rootOffsetPosition = 52;
inline constexpr int nameFieldBytes = 512;
inline constexpr int nodeBytes = 520;   // name, entry count, first-entry offset
inline constexpr int entryBytes = 528;  // word, name, content offset, size, next offset
inline constexpr juce::int64 maxResourceBytes = 64 * 1024 * 1024;

// The entry at the path inside an archive (components compared without regard
// to letter case). False for a malformed archive, a missing entry or an entry
// of size 0.
bool readEntry(juce::InputStream& archive, const juce::StringArray& pathInside, juce::MemoryBlock& data);

}  // namespace ResourceArchive

// The bytes of a file on disk, or of an archive entry when the file is not on
// disk (see above). The block is replaced.
bool loadResourceData(const juce::String& path, juce::MemoryBlock& data);
// The data as text (see textFromBytes); "" on failure.
juce::String loadResourceString(const juce::String& path);
// The data decoded as PNG, JPEG or GIF; a null image on failure.
juce::Image loadResourceImage(const juce::String& path);
