/*
 * Reads resources either from plain files or from entries inside a .yrc archive. readEntry checks
 * the archive header and reads the root node's position. For each path component it then scans a
 * directory node's linked chain of entries: a match yields the next node to search or, for the
 * last component, the content. Every read goes through ArchiveReader, which bounds-checks
 * positions against the stream's total length. loadResourceData chooses between disk and archive
 * by walking up the path, and the string and image loaders decode its bytes.
 */
#include "plugin/core/foundation/ResourceArchive.h"

#include "plugin/core/foundation/YStrings.h"

namespace ResourceArchive {
namespace {

class ArchiveReader {
 public:
  // The length is taken once. A stream of unknown length reports a negative value, which makes
  // fits reject every read.
  explicit ArchiveReader(juce::InputStream& stream) : stream_(stream), length_(stream.getTotalLength()) {}

  bool readWord(juce::int64 position, juce::uint32& value) {
    unsigned char bytes[4];
    if (!readBytes(position, bytes, 4)) return false;
    // Words are stored little-endian, four bytes each.
    value = juce::ByteOrder::littleEndianInt(bytes);
    return true;
  }

  // A NUL-terminated name inside its field (and inside the archive).
  bool readName(juce::int64 position, juce::String& name) {
    // The field is cut short at the end of the archive, so a name in the last bytes still reads
    // when its NUL lies within them.
    const auto available = juce::jmin<juce::int64>(nameFieldBytes, length_ - position);
    if (position < 0 || available <= 0) return false;
    juce::HeapBlock<char> field(static_cast<size_t>(available));
    if (!readBytes(position, field.get(), static_cast<int>(available))) return false;
    const auto* end = static_cast<const char*>(std::memchr(field.get(), 0, static_cast<size_t>(available)));
    if (end == nullptr) return false;
    name = textFromBytes(field.get(), static_cast<size_t>(end - field.get()));
    return true;
  }

  bool readBytes(juce::int64 position, void* destination, int count) {
    if (!fits(position, count)) return false;
    return stream_.setPosition(position) && stream_.read(destination, count) == count;
  }

  bool fits(juce::int64 position, juce::int64 count) const {
    // Comparing count with length minus position keeps the sum from overflowing. With length 100,
    // position 90 and count 20 the check fails, because 20 is more than 10.
    return position >= 0 && count >= 0 && length_ >= 0 && position <= length_ && count <= length_ - position;
  }

  juce::int64 length() const { return length_; }

 private:
  juce::InputStream& stream_;
  juce::int64 length_;
};

bool headerMatches(ArchiveReader& reader) {
  char header[headerBytes];
  if (!reader.readBytes(0, header, headerBytes)) return false;
  // The header is the text before the first NUL in the 48-byte field; a field without a NUL does
  // not match.
  const auto* end = static_cast<const char*>(std::memchr(header, 0, headerBytes));
  if (end == nullptr) return false;
  return std::string_view(header, static_cast<size_t>(end - header)) == headerText;
}

struct Found {
  juce::int64 content = 0;
  juce::uint32 size = 0;
};

// The entry of the directory node at `node` whose name matches.
bool findInNode(ArchiveReader& reader, juce::int64 node, const juce::String& name, Found& found) {
  juce::uint32 count = 0, firstOffset = 0;
  // A node holds its 512-byte name, then the entry count, then the offset of its first entry
  // relative to the node.
  if (!reader.fits(node, nodeBytes) || !reader.readWord(node + nameFieldBytes, count) ||
      !reader.readWord(node + nameFieldBytes + 4, firstOffset))
    return false;
  // However the chain links, it cannot hold more entries than fit the file.
  const auto steps = juce::jmin<juce::int64>(count, reader.length() / entryBytes + 1);
  // Offsets are relative: the first entry lies firstOffset bytes past the node, and each later
  // entry lies nextOffset bytes past the one before it.
  juce::int64 entry = node + firstOffset;
  // In a 10,560-byte archive the loop runs at most 10560 / 528 + 1 = 21 times, even if the count
  // reads as millions.
  for (juce::int64 step = 0; step < steps; ++step) {
    juce::String entryName;
    juce::uint32 contentOffset = 0, size = 0, nextOffset = 0;
    // An entry's name starts at +4, its content offset at +516, its size at +520 and its next
    // offset at +524, 528 bytes in all.
    if (!reader.fits(entry, entryBytes) || !reader.readName(entry + 4, entryName) ||
        !reader.readWord(entry + 516, contentOffset) || !reader.readWord(entry + 520, size) ||
        !reader.readWord(entry + 524, nextOffset))
      return false;
    if (entryName.equalsIgnoreCase(name)) {
      // The content offset is relative to the entry. For an inner path component, this position is
      // the next node to search.
      found.content = entry + contentOffset;
      found.size = size;
      return true;
    }
    entry += nextOffset;
  }
  return false;
}

}  // namespace

bool readEntry(juce::InputStream& archive, const juce::StringArray& pathInside, juce::MemoryBlock& data) {
  ArchiveReader reader(archive);
  if (pathInside.isEmpty() || !headerMatches(reader)) return false;
  juce::uint32 root = 0;
  if (!reader.readWord(rootOffsetPosition, root)) return false;
  // The root offset is used as an absolute position to start the walk; size stays 0 until a
  // component matches.
  Found found{root, 0};
  for (const auto& component : pathInside)
    if (!findInNode(reader, found.content, component, found)) return false;
  // An entry of size 0 reads as missing. The size cap also keeps the int cast below in range.
  if (found.size == 0 || found.size > maxResourceBytes || !reader.fits(found.content, found.size)) return false;
  juce::MemoryBlock block(found.size);
  if (!reader.readBytes(found.content, block.getData(), static_cast<int>(found.size))) return false;
  // data is replaced only when every step has succeeded.
  data = std::move(block);
  return true;
}

}  // namespace ResourceArchive

namespace {

bool readWholeFile(const juce::File& file, juce::MemoryBlock& data) {
  // The size is checked before loading, so an oversized file is never read into memory.
  if (file.getSize() > ResourceArchive::maxResourceBytes) return false;
  juce::MemoryBlock block;
  if (!file.loadFileAsData(block)) return false;
  data = std::move(block);
  return true;
}

}  // namespace

bool loadResourceData(const juce::String& path, juce::MemoryBlock& data) {
  // Relative paths are refused, so the walk up always ends at a filesystem root.
  if (!juce::File::isAbsolutePath(path)) return false;
  const juce::File target(path);
  if (target.existsAsFile()) return readWholeFile(target, data);
  // The path exists but is not a file, such as a folder, so there is nothing to read.
  if (target.exists()) return false;

  // Walk up to the nearest existing ancestor; an archive is a file there.
  juce::StringArray inside;
  // The missing components are collected from the leaf upward, and insert(0) keeps them in
  // top-down order. For /a/pack.yrc/resource/knob.png with pack.yrc a file, the list becomes
  // resource, knob.png.
  inside.add(target.getFileName());
  for (auto folder = target.getParentDirectory(); !folder.isRoot(); folder = folder.getParentDirectory()) {
    if (folder.existsAsFile()) {
      juce::FileInputStream stream(folder);
      return stream.openedOk() && ResourceArchive::readEntry(stream, inside, data);
    }
    if (folder.exists()) return false;  // a folder; nothing above it can be a file
    inside.insert(0, folder.getFileName());
  }
  // No ancestor below the filesystem root exists, so there is no archive to look in.
  return false;
}

juce::String loadResourceString(const juce::String& path) {
  juce::MemoryBlock data;
  return loadResourceData(path, data) ? textFromBytes(data.getData(), data.getSize()) : juce::String();
}

juce::Image loadResourceImage(const juce::String& path) {
  juce::MemoryBlock data;
  if (!loadResourceData(path, data)) return {};
  // JUCE picks the decoder from the bytes themselves, not from the path's extension.
  return juce::ImageFileFormat::loadFrom(data.getData(), data.getSize());
}
