// The resource archive reader: a fixture built byte by byte here, the
// packer's archives in the test install folder, and damaged archives.

#include <gtest/gtest.h>

#include "plugin/core/foundation/ResourceArchive.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YStrings.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

using yelt::test::PluginTest;

// Writes little-endian words and names at fixed places of a byte image.
class ArchiveBytes {
 public:
  explicit ArchiveBytes(size_t size) : bytes_(size, 0) {}
  void word(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.at(at + i) = static_cast<char>(value >> (8 * i));
  }
  void text(size_t at, const std::string& value) { std::copy(value.begin(), value.end(), bytes_.begin() + at); }
  juce::MemoryInputStream stream() const { return juce::MemoryInputStream(bytes_.data(), bytes_.size(), false); }
  void save(const juce::File& file) const { ASSERT_TRUE(file.replaceWithData(bytes_.data(), bytes_.size())); }

 private:
  std::vector<char> bytes_;
};

// Root node at 100 with two entries ("Docs", a folder whose node is at 1300,
// and "Big.bin"), chained with a gap; the folder holds "Readme.TXT" (content
// "hello") and "zero.txt" (size 0).
ArchiveBytes handBuiltArchive() {
  ArchiveBytes a(4000);
  a.text(0, "YELT QOV       ARCHIVE DATA VER1000         ");
  a.word(52, 100);
  a.text(100, "root");
  a.word(100 + 512, 2);
  a.word(100 + 516, 600);  // first entry at 700
  a.text(700 + 4, "Docs");
  a.word(700 + 516, 600);   // node at 1300
  a.word(700 + 524, 1300);  // next entry at 2000
  a.text(2000 + 4, "Big.bin");
  a.word(2000 + 516, 1700);  // data at 3700
  a.word(2000 + 520, 3);
  a.text(3700, "abc");
  a.text(1300, "Docs");
  a.word(1300 + 512, 2);
  a.word(1300 + 516, 1300);  // first entry at 2600
  a.text(2600 + 4, "Readme.TXT");
  a.word(2600 + 516, 1200);  // data at 3800
  a.word(2600 + 520, 5);
  a.word(2600 + 524, 528);  // next entry at 3128
  a.text(3800, "hello");
  a.text(3128 + 4, "zero.txt");
  a.word(3128 + 516, 700);
  return a;
}

juce::String read(const ArchiveBytes& archive, const juce::String& path) {
  auto stream = archive.stream();
  juce::MemoryBlock data;
  if (!ResourceArchive::readEntry(stream, juce::StringArray::fromTokens(path, "/", ""), data)) return "<missing>";
  return textFromBytes(data.getData(), data.getSize());
}

TEST(ResourceArchive, ReadsEntriesOfAHandBuiltArchive) {
  const auto archive = handBuiltArchive();
  const std::pair<const char*, const char*> cases[] = {
      {"Big.bin", "abc"},
      {"Docs/Readme.TXT", "hello"},
      {"DOCS/readme.txt", "hello"},  // names compare without regard to case
      {"Docs/zero.txt", "<missing>"},  // size 0 counts as missing
      {"Docs/none.txt", "<missing>"},
      {"Readme.TXT", "<missing>"},  // only below its folder
      {"Big.bin/x", "<missing>"},   // a file's bytes are no directory node
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(read(archive, path), expected) << path;
}

TEST(ResourceArchive, BytesThatAreNoUtf8AreReadSafely) {
  auto archive = handBuiltArchive();
  archive.text(2000 + 4, std::string("Big\xc6\0", 5));  // a truncated two-byte sequence ends the name
  archive.text(3700, "a\xc6\xc6");
  const auto bad = juce::String::charToString(0xfffd);  // each ill-formed sequence
  EXPECT_EQ(read(archive, "Big" + bad), "a" + bad + bad);
  EXPECT_EQ(read(archive, "Big"), "<missing>");
}

TEST(ResourceArchive, RefusesAHeaderThatDiffersInOneCharacter) {
  for (const auto& header : {"YELT QOV       ARCHIVE DATA VER1001         ",
                             "YELT QOV       ARCHIVE DATA VER1000        ",
                             "yelt qov       ARCHIVE DATA VER1000         "}) {
    auto archive = handBuiltArchive();
    archive.text(0, std::string(48, '\0'));
    archive.text(0, header);
    EXPECT_EQ(read(archive, "Big.bin"), "<missing>") << header;
  }
}

TEST(ResourceArchive, DamagedArchivesAreRefused) {
  // The damage of the first entry ("a.txt") leaves "b.txt" readable only where
  // the walk to it stays within the file.
  const std::pair<const char*, bool> cases[] = {
      {"other-version", false}, {"short-header", false}, {"root-outside", false},
      {"entry-outside", false}, {"content-outside", true}, {"size-past-end", true},
      {"looping-chain", false}, {"unterminated-name", false}, {"truncated", false},
  };
  for (const auto& [kind, secondReadable] : cases) {
    const auto archive = yelt::test::malformedArchive(kind);
    ASSERT_TRUE(archive.existsAsFile()) << kind;
    juce::FileInputStream stream(archive);
    juce::MemoryBlock data;
    EXPECT_FALSE(ResourceArchive::readEntry(stream, {"a.txt"}, data)) << kind;
    EXPECT_EQ(ResourceArchive::readEntry(stream, {"b.txt"}, data), secondReadable) << kind;
  }
  juce::FileInputStream intact(yelt::test::malformedArchive("intact"));
  juce::MemoryBlock data;
  ASSERT_TRUE(ResourceArchive::readEntry(intact, {"b.txt"}, data));
  EXPECT_EQ(data.toString(), "second entry");
}

class ResourceFiles : public PluginTest {};

TEST_F(ResourceFiles, PathsBelowAnArchiveFileReadItsEntries) {
  const auto efxType = loadResourceString(joinPath(getArchivePath("TestAmp"), "EfxType.xml"));
  EXPECT_TRUE(efxType.contains("<EfxType name=\"TestAmp\">"));
  EXPECT_TRUE(loadResourceString(joinPath(getArchivePath("TestAmp"), "layout/Panel.xml")).startsWith("<Panel>"));

  const auto panel = loadResourceImage(getArchiveResourcePath("TestAmp", "panel.png"));
  ASSERT_TRUE(panel.isValid());
  EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 120, 80));
  EXPECT_TRUE(loadResourceImage(getArchiveResourcePath("TestAmp", "gain.png")).isValid());
  EXPECT_EQ(loadResourceImage(getArchiveResourcePath("Common", "back.jpg")).getWidth(), 60);

  juce::MemoryBlock data;
  EXPECT_FALSE(loadResourceData(getArchiveResourcePath("TestAmp", "blank.png"), data));
  EXPECT_FALSE(loadResourceData(getArchiveResourcePath("TestAmp", "missing.png"), data));
  EXPECT_FALSE(loadResourceData(getArchiveResourcePath("NoSuchType", "panel.png"), data));
  EXPECT_FALSE(loadResourceImage(joinPath(getArchivePath("TestAmp"), "EfxType.xml")).isValid());
}

TEST_F(ResourceFiles, AFileOnDiskBeatsTheArchiveEntry) {
  // An install folder whose archive path is a folder holding the file.
  const auto install = machine_.root().string() + "/install";
  const juce::File archiveFolder(install + "/resources/TestAmp.yrc");
  ASSERT_TRUE(archiveFolder.getChildFile("resource").createDirectory());
  ASSERT_TRUE(archiveFolder.getChildFile("resource/panel.png").replaceWithText("on disk"));
  installPath_.value = install;
  YPlatformServices::setInstallPathSource(&installPath_);

  EXPECT_EQ(loadResourceString(getArchiveResourcePath("TestAmp", "panel.png")), "on disk");
}

TEST_F(ResourceFiles, RelativePathsAreNeverRead) {
  juce::MemoryBlock data;
  EXPECT_FALSE(loadResourceData("resources/TestAmp.yrc/EfxType.xml", data));
  EXPECT_FALSE(loadResourceData("", data));
}

}  // namespace
