// Packs resource archives (".yrc") from a manifest, for the plug-in's test
// install folder. Usage:
//   yrcpack <manifest> <archive> [--malform <kind>]
// Manifest lines (paths inside the archive use "/"; "#" starts a comment):
//   file  <path> <source file, relative to the manifest>
//   text  <path> <text to the end of the line>
//   image <path> <width> <height> <colour as RRGGBB>   (PNG, or JPEG for .jpg)
//   empty <path>                                         (an entry of size 0)
// --malform writes a damaged archive for the reader's tests; the kinds are
// listed by malformKinds below.

#include <cstdio>
#include <map>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace {

// The first 44 bytes of every archive, copied to offset 0 by pack; the "other-version" and
// "short-header" damages change bytes 34 and 43 of it.
constexpr const char* headerText = "YELT QOV       ARCHIVE DATA VER1000         ";
// A directory node: a 512-byte zero-terminated name, then its entry count at 512 and, at 516, the
// offset of its first entry relative to the node (0 when it has none).
constexpr int nodeBytes = 520;
// An entry: 4 leading bytes left zero, a 512-byte name at 4, then at 516 its content offset
// relative to the entry, at 520 the content size, and at 524 the next entry's offset relative to
// this one, 0 on the last.
constexpr int entryBytes = 528;

// The tree built from the manifest; children keep manifest order, which becomes the order of
// entries in the archive.
struct Node {
  bool folder = false;
  juce::MemoryBlock data;
  std::vector<std::pair<juce::String, std::unique_ptr<Node>>> children;

  // A repeated path or a shared folder reuses the existing node; asFolder only applies when the
  // child is first created.
  Node& child(const juce::String& name, bool asFolder) {
    for (auto& [childName, node] : children)
      if (childName == name) return *node;
    children.emplace_back(name, std::make_unique<Node>());
    children.back().second->folder = asFolder;
    return *children.back().second;
  }
};

// Stores little-endian regardless of the host; the block must already extend to at + 4.
void putWord(juce::MemoryBlock& out, size_t at, juce::uint32 value) {
  auto* bytes = static_cast<juce::uint8*>(out.getData()) + at;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<juce::uint8>(value >> (8 * i));
}

// At most 511 bytes go into the 512-byte field, so the zeroed block always leaves a terminating
// zero.
void putName(juce::MemoryBlock& out, size_t at, const juce::String& name) {
  out.copyFrom(name.toRawUTF8(), static_cast<int>(at), juce::jmin<size_t>(name.getNumBytesAsUTF8(), 511));
}

// Appends the directory node and everything below it; returns its position.
size_t writeNode(juce::MemoryBlock& out, const juce::String& name, const Node& node) {
  const size_t at = out.getSize();
  const size_t count = node.children.size();
  // The block grows zero-filled, so every field not written below, including the 4 leading bytes
  // of each entry, stays 0.
  out.setSize(at + nodeBytes + count * entryBytes, true);
  putName(out, at, name);
  putWord(out, at + 512, static_cast<juce::uint32>(count));
  putWord(out, at + 516, count > 0 ? nodeBytes : 0);
  for (size_t i = 0; i < count; ++i) {
    const auto& [childName, child] = node.children[i];
    const size_t entry = at + nodeBytes + i * entryBytes;
    putName(out, entry + 4, childName);
    // Content always starts at the current end: the recursion appends a subfolder's node there,
    // and a file's bytes are appended there.
    size_t content = out.getSize();
    if (child->folder) {
      content = writeNode(out, childName, *child);
      // A folder's size covers only its own header and entry table, not its descendants: 3
      // children give 520 + 3 * 528 = 2104.
      putWord(out, entry + 520, static_cast<juce::uint32>(nodeBytes + child->children.size() * entryBytes));
    } else {
      out.append(child->data.getData(), child->data.getSize());
      putWord(out, entry + 520, static_cast<juce::uint32>(child->data.getSize()));
    }
    putWord(out, entry + 516, static_cast<juce::uint32>(content - entry));
    putWord(out, entry + 524, i + 1 < count ? entryBytes : 0);
  }
  return at;
}

juce::MemoryBlock pack(const Node& root) {
  // The header is 56 bytes; the word at 52 holds 56, where the root node starts, so the root's
  // first entry sits at 56 + 520 = 576.
  juce::MemoryBlock out(56, true);
  out.copyFrom(headerText, 0, 44);
  putWord(out, 52, 56);
  writeNode(out, "root", root);
  return out;
}

juce::MemoryBlock generateImage(const juce::String& path, int width, int height, juce::Colour colour) {
  juce::Image image(juce::Image::ARGB, width, height, true);
  {
    juce::Graphics g(image);
    g.fillAll(colour);
    g.setColour(colour.contrasting());
    g.drawRect(image.getBounds());
  }
  juce::MemoryOutputStream out;
  // A case-insensitive ".jpg" selects JPEG; every other path is written as PNG.
  if (path.endsWithIgnoreCase(".jpg")) juce::JPEGImageFormat().writeImageToStream(image, out);
  else juce::PNGImageFormat().writeImageToStream(image, out);
  return out.getMemoryBlock();
}

bool addLine(Node& root, const juce::String& line, const juce::File& manifestFolder, juce::String& error) {
  auto tokens = juce::StringArray::fromTokens(line, " \t", "");
  // Dropping empty tokens lets runs of spaces or tabs separate fields and makes blank lines return
  // true with nothing added.
  tokens.removeEmptyStrings();
  if (tokens.isEmpty() || tokens[0].startsWith("#")) return true;
  if (tokens.size() < 2) {
    error = "incomplete line: " + line;
    return false;
  }
  // Every path part but the last becomes a folder; the entry is created before its kind is
  // checked, so an unknown kind still adds it but then fails the line.
  auto parts = juce::StringArray::fromTokens(tokens[1], "/", "");
  Node* folder = &root;
  for (int i = 0; i + 1 < parts.size(); ++i) folder = &folder->child(parts[i], true);
  Node& entry = folder->child(parts[parts.size() - 1], false);
  const auto& kind = tokens[0];
  if (kind == "file") {
    if (!manifestFolder.getChildFile(tokens[2]).loadFileAsData(entry.data)) error = "cannot read " + tokens[2];
  } else if (kind == "text") {
    // The rest of the line after the path, leading whitespace trimmed and inner spacing kept,
    // stored without a terminating zero.
    const auto text = line.fromFirstOccurrenceOf(tokens[1], false, false).trimStart();
    entry.data.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
  } else if (kind == "image" && tokens.size() == 5) {
    // The "ff" prefix makes the colour fully opaque.
    entry.data = generateImage(tokens[1], tokens[2].getIntValue(), tokens[3].getIntValue(),
                               juce::Colour::fromString("ff" + tokens[4]));
  } else if (kind != "empty") {
    error = "unknown line: " + line;
  }
  return error.isEmpty();
}

// Damages a well-formed archive; the first entry of the root sits at 576.
const std::map<juce::String, void (*)(juce::MemoryBlock&)> malformKinds = {
    {"other-version", [](juce::MemoryBlock& a) { static_cast<char*>(a.getData())[34] = '1'; }},
    {"short-header", [](juce::MemoryBlock& a) { static_cast<char*>(a.getData())[43] = 0; }},
    {"root-outside", [](juce::MemoryBlock& a) { putWord(a, 52, static_cast<juce::uint32>(a.getSize())); }},
    {"entry-outside", [](juce::MemoryBlock& a) { putWord(a, 56 + 516, 0x7ffffff0u); }},
    {"content-outside", [](juce::MemoryBlock& a) { putWord(a, 576 + 516, 0xfffffff0u); }},
    {"size-past-end", [](juce::MemoryBlock& a) { putWord(a, 576 + 520, 0xffffffffu); }},
    {"looping-chain", [](juce::MemoryBlock& a) {
       // The root claims an enormous entry count while its first entry's next offset of 0 points
       // back at itself.
       putWord(a, 56 + 512, 0xffffffffu);
       putWord(a, 576 + 524, 0);
       static_cast<char*>(a.getData())[580] = 'x';  // no entry matches, the walk must stop
     }},
    {"unterminated-name", [](juce::MemoryBlock& a) { std::memset(static_cast<char*>(a.getData()) + 580, 'a', 512); }},
    {"truncated", [](juce::MemoryBlock& a) { a.setSize(600); }},
};

}  // namespace

int main(int argc, char** argv) {
  // Accepts exactly two arguments, or four with "--malform" third.
  if (argc != 3 && !(argc == 5 && juce::String(argv[3]) == "--malform")) {
    std::fprintf(stderr, "usage: yrcpack <manifest> <archive> [--malform <kind>]\n");
    return 2;
  }
  // Sets up JUCE for the rest of main, before any image is drawn.
  juce::ScopedJuceInitialiser_GUI juce;
  const auto cwd = juce::File::getCurrentWorkingDirectory();
  const auto manifest = cwd.getChildFile(argv[1]);
  juce::StringArray lines;
  manifest.readLines(lines);
  if (!manifest.existsAsFile()) {
    std::fprintf(stderr, "yrcpack: no manifest %s\n", argv[1]);
    return 1;
  }
  Node root;
  root.folder = true;
  for (const auto& line : lines) {
    juce::String error;
    // Source files resolve against the manifest's folder; the first failing line ends the run.
    if (!addLine(root, line, manifest.getParentDirectory(), error)) {
      std::fprintf(stderr, "yrcpack: %s: %s\n", argv[1], error.toRawUTF8());
      return 1;
    }
  }
  auto archive = pack(root);
  if (argc == 5) {
    const auto kind = malformKinds.find(argv[4]);
    // Every damage writes at fixed offsets of the root's first entry, so the root needs at least
    // one entry.
    if (kind == malformKinds.end() || root.children.empty()) {
      std::fprintf(stderr, "yrcpack: unknown damage %s (or an empty archive)\n", argv[4]);
      return 2;
    }
    kind->second(archive);
  }
  const auto target = cwd.getChildFile(argv[2]);
  // Creating the parent first lets the archive be written into a folder that does not exist yet.
  target.getParentDirectory().createDirectory();
  if (!target.replaceWithData(archive.getData(), archive.getSize())) {
    std::fprintf(stderr, "yrcpack: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
