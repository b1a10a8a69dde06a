// Outside bytes to text: well-formed UTF-8 only, each ill-formed sequence
// replaced, and every string operation the XML lookups use on the result
// staying inside its buffer (the test build runs under AddressSanitizer).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/core/foundation/YStrings.h"
#include "plugin/core/foundation/YXMLDocument.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds the expected text from UTF-32 code points; the pushed 0 is the terminator
// CharPointer_UTF32 reads up to.
juce::String fromCodePoints(const std::u32string& codePoints) {
  std::vector<juce::juce_wchar> wide(codePoints.begin(), codePoints.end());
  wide.push_back(0);
  return juce::String(juce::CharPointer_UTF32(wide.data()));
}

// Lists each code point in hex followed by a space, e.g. "é€" gives "e9 20ac ", so a failed
// comparison shows which character differs.
std::string codePointsOf(const juce::String& text) {
  std::string listed;
  for (auto p = text.getCharPointer(); !p.isEmpty();) listed += juce::String::toHexString(static_cast<int>(p.getAndAdvance())).toStdString() + " ";
  return listed;
}

// JUCE sizes a copy by counting characters and then copies bytes up to the
// NUL; the two agree only when the stored bytes are well-formed.
bool countsWhatItStores(const juce::String& text) {
  return text.getNumBytesAsUTF8() == std::strlen(text.toRawUTF8());
}

// The operations of the XML path lookups and of their callers.
void useAsLookupsDo(const juce::String& text) {
  // Lookup input is a path, a newline, then the document, as in the fuzz input below; both halves
  // go through the operations.
  const auto path = text.upToFirstOccurrenceOf("\n", false, false);
  const auto rest = text.fromFirstOccurrenceOf("\n", false, false);
  // start runs one past the end, so substring is also tried with an index beyond the text; every
  // result must still count what it stores.
  for (int start = 0; start <= text.length() + 1; ++start) {
    EXPECT_TRUE(countsWhatItStores(text.substring(start)));
    EXPECT_TRUE(countsWhatItStores(text.substring(0, start)));
  }
  for (const auto& piece : splitString('/', text)) EXPECT_TRUE(countsWhatItStores(piece));
  // Pieces of a comma-separated path are also cut after their first '=', as the callers do.
  for (const auto& piece : splitString(',', path)) EXPECT_TRUE(countsWhatItStores(piece.fromFirstOccurrenceOf("=", false, false)));
  EXPECT_TRUE(countsWhatItStores(rest.trim() + path.toUpperCase()));
  // indexOfChar answers -1 when the character is absent, so this check only makes the scan run
  // over the whole text.
  EXPECT_GE(text.indexOfChar('/'), -1);
  EXPECT_FALSE(text.equalsIgnoreCase(text + "x"));
  // The results go unchecked: these calls are here so AddressSanitizer sees every byte they read.
  text.getIntValue();
  text.toStdString();
}

// One input: its label, the raw bytes, and the code points textFromBytes must give for them.
struct Case {
  const char* what;
  Bytes bytes;
  std::u32string expected;
};

// Going by the expected texts, each byte of an overlong, surrogate or out-of-range sequence
// becomes its own U+FFFD, while a sequence cut short gives a single one. A NUL ends the text, and
// a UTF-8 byte-order mark is dropped only at the start. A leading UTF-16 mark switches to UTF-16,
// where a lone surrogate or an odd last byte becomes U+FFFD.
const Case cases[] = {
    {"ASCII", {'a', 'b'}, U"ab"},
    {"two, three and four bytes", {0xc3, 0xa9, 0xe2, 0x82, 0xac, 0xf0, 0x9f, 0x98, 0x80}, U"\u00e9\u20ac\U0001F600"},
    {"edges of the ranges", {0xed, 0x9f, 0xbf, 0xee, 0x80, 0x80, 0xf4, 0x8f, 0xbf, 0xbf}, U"\ud7ff\ue000\U0010FFFF"},
    {"overlong NUL", {0xc0, 0x80, 'x'}, U"\ufffd\ufffdx"},
    {"overlong two bytes", {0xc1, 0xbf}, U"\ufffd\ufffd"},
    {"overlong three bytes", {0xe0, 0x80, 0xaf}, U"\ufffd\ufffd\ufffd"},
    {"overlong four bytes", {0xf0, 0x80, 0x80, 0xaf}, U"\ufffd\ufffd\ufffd\ufffd"},
    {"surrogate", {0xed, 0xa0, 0x80, 'x'}, U"\ufffd\ufffd\ufffdx"},
    {"above U+10FFFF", {0xf4, 0x90, 0x80, 0x80}, U"\ufffd\ufffd\ufffd\ufffd"},
    {"no lead byte at all", {0xf5, 0xff, 0xfe}, U"\ufffd\ufffd\ufffd"},
    {"lone continuation bytes", {'a', 0x80, 'b', 0xbf, 0xbf}, U"a\ufffdb\ufffd\ufffd"},
    {"cut short before a character", {0xe2, 0x82, 'A', 0xc3, 'B'}, U"\ufffdA\ufffdB"},
    {"cut short at the end (2)", {'a', 0xc3}, U"a\ufffd"},
    {"cut short at the end (3)", {'a', 0xe2, 0x82}, U"a\ufffd"},
    {"cut short at the end (4)", {'a', 0xf0, 0x9f, 0x98}, U"a\ufffd"},
    {"NUL ends the text", {'a', 'b', 0, 'c'}, U"ab"},
    {"NUL inside a sequence", {'a', 0xe2, 0, 0x82, 0xac}, U"a\ufffd"},
    {"UTF-8 byte-order mark", {0xef, 0xbb, 0xbf, 'A'}, U"A"},
    {"byte-order mark only at the start", {'A', 0xef, 0xbb, 0xbf}, U"A\ufeff"},
    {"UTF-16 little-endian", {0xff, 0xfe, 'A', 0, 0x3d, 0xd8, 0x00, 0xde}, U"A\U0001F600"},
    {"UTF-16 big-endian", {0xfe, 0xff, 0, 'A', 0x20, 0xac}, U"A\u20ac"},
    {"UTF-16 lone surrogates", {0xff, 0xfe, 0x00, 0xd8, 'A', 0, 0x00, 0xdc}, U"\ufffdA\ufffd"},
    {"UTF-16 odd last byte", {0xff, 0xfe, 'A', 0, 'B'}, U"A\ufffd"},
    {"UTF-16 NUL ends the text", {0xff, 0xfe, 'A', 0, 0, 0, 'B', 0}, U"A"},
    {"one byte", {0xe9}, U"\ufffd"},
};

TEST(TextFromBytes, AcceptsOnlyWellFormedSequencesAndReplacesEachIllFormedOne) {
  for (const auto& c : cases) {
    // Each case must give the expected characters, store bytes that agree with its own count, and
    // survive the lookup operations.
    const auto text = textFromBytes(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(codePointsOf(text), codePointsOf(fromCodePoints(c.expected))) << c.what;
    EXPECT_TRUE(countsWhatItStores(text)) << c.what;
    useAsLookupsDo(text);
  }
  // A null pointer with size 0 gives the empty string.
  EXPECT_EQ(textFromBytes(nullptr, 0), "");
}

TEST(TextFromBytes, TheFuzzCrashInputIsReadSafely) {
  // A path "*", then a document holding the overlong NUL "c0 80".
  const Bytes input = {0x2a, 0x0a, 0x3c, 0x0b, 0x4e, 0xc0, 0x80, 0x31, 0x5f, 0x0c, 0x63, 0x78, 0x78, 0x61, 0x32, 0x69, 0x61};
  // The whole input is read as one text first, as the lookups receive it.
  const auto text = textFromBytes(input.data(), input.size());
  EXPECT_TRUE(countsWhatItStores(text));
  useAsLookupsDo(text);
  const auto document = text.fromFirstOccurrenceOf("\n", false, false);
  // The overlong pair c0 80 becomes two U+FFFD, as in the "overlong NUL" case, and the control
  // characters pass through unchanged.
  EXPECT_EQ(codePointsOf(document), codePointsOf(fromCodePoints(U"<\vN\ufffd\ufffd1_\fcxxa2ia")));
  // The document is not well-formed XML, so there is no root and the lookup of "*" answers empty.
  YXMLDocument xml(document);
  EXPECT_EQ(xml.getRoot(), nullptr);
  EXPECT_EQ(xml.getText("*"), "");
}

// A name is text only when the text gives back the very bytes: anything else
// would name another file.
TEST(FileNameText, TakesOnlyBytesThatComeBackUnchanged) {
  // Each case: a label, the raw bytes, and whether fileNameText must accept them.
  struct Case {
    const char* what;
    std::string bytes;
    bool taken;
  };
  // The length constructor keeps the embedded NUL in its row. An empty name is accepted, while a
  // byte-order mark, a Latin-1 byte, an overlong sequence or a cut-short one is refused, although
  // textFromBytes gives some text for each.
  const Case cases[] = {
      {"plain", "Live.qvb", true},
      {"empty", "", true},
      {"two-byte and four-byte characters", "B\xc3\xa4nk \xf0\x9f\x8e\xb8.qvb", true},
      {"path with separators", "/home/u/Documents/YELT/QOV/fxbanks/Live.qvb", true},
      {"Latin-1 byte", "B\xe4nk.qvb", false},
      {"overlong slash", "a\xc0\xaf" "b.qvb", false},
      {"surrogate", "\xed\xa0\x80.qvb", false},
      {"cut short", "Live\xe2\x82", false},
      {"embedded NUL", std::string("Live\0.qvb", 9), false},
      {"byte-order mark", "\xef\xbb\xbfLive.qvb", false},
      {"UTF-16 mark", "\xff\xfeL\0", false},
  };
  for (const Case& c : cases) {
    const auto text = fileNameText(c.bytes.data(), c.bytes.size());
    // ASSERT stops at the first row whose acceptance differs, before the optional is dereferenced.
    ASSERT_EQ(text.has_value(), c.taken) << c.what;
    if (text) {
      // An accepted name must convert back to the very same bytes.
      EXPECT_EQ(text->toStdString(), c.bytes) << c.what;
    }
  }
}

TEST(TextFromLatin1, MapsEveryByteToOneCharacter) {
  const std::string name("A\xe9\xff\x80", 4);
  // Every byte, also 0x80 to 0xFF, becomes the code point of the same value, e.g. 0xE9 gives
  // U+00E9.
  const auto text = textFromLatin1(name.data(), name.size());
  EXPECT_EQ(codePointsOf(text), codePointsOf(fromCodePoints(U"A\u00e9\u00ff\u0080")));
  EXPECT_TRUE(countsWhatItStores(text));
  // The length says 4, but the NUL ends the text, giving "ab".
  EXPECT_EQ(textFromLatin1("ab\0c", 4), "ab");
}

}  // namespace
