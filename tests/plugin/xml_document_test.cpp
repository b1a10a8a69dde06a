// Element paths, filters and the text and integer getters.

#include <gtest/gtest.h>

#include <cstring>

#include "plugin/core/foundation/YXMLDocument.h"

namespace {

// The shared document: the first Ctrl has a lowercase kind and no index, the second has index
// "03", the third has index "3" and an uppercase Kind, and Value holds its own "12" before a Child
// whose "7" belongs only to that child.
const char* const document = R"(<Layout>
  <Ctrls>
    <Ctrl kind="knob">first<Name>inner</Name></Ctrl>
    <Ctrl index="03">zero-three</Ctrl>
    <Ctrl index="3" Kind="switch">three</Ctrl>
    <Ctrl index="4">4</Ctrl>
  </Ctrls>
  <Value>12<Child>7</Child></Value>
  <Number>-42abc</Number>
  <Word>abc</Word>
</Layout>)";

// Paths are slash-separated element names, looked up below the root without regard to letter case;
// an empty path, a leading, trailing or doubled slash, or an unknown name gives a null element and
// empty text.
TEST(YXMLDocument, PlainPathsIgnoreLetterCaseAndEmptyStepsSelectNothing) {
  YXMLDocument xml(document);
  ASSERT_NE(xml.getRoot(), nullptr);
  // Of the four Ctrl siblings the first in document order is taken, and only its own text counts,
  // not the nested Name's "inner".
  EXPECT_EQ(xml.getText("Ctrls/Ctrl"), "first");
  EXPECT_EQ(xml.getText("CTRLS/CTRL"), "first");
  EXPECT_EQ(xml.getText("ctrls/ctrl/name"), "inner");
  for (const char* path : {"Ctrls//Ctrl", "/Ctrls", "Ctrls/", "", "Ctrls/Missing"}) {
    EXPECT_EQ(xml.getElement(path), nullptr) << path;
    EXPECT_EQ(xml.getText(path), "") << path;
  }
}

// Text from child elements is left out, so Value reads "12", not "127". getInt reads a leading
// integer: "-42abc" gives -42, while text with no leading digits or a missing element gives 0.
TEST(YXMLDocument, TextIsTheElementsOwnTextOnly) {
  YXMLDocument xml(document);
  EXPECT_EQ(xml.getText("Value"), "12");
  EXPECT_EQ(xml.getInt("Value"), 12);
  EXPECT_EQ(xml.getInt("Number"), -42);
  EXPECT_EQ(xml.getInt("Word"), 0);
  EXPECT_EQ(xml.getInt("Missing"), 0);
  // The fallback is used only when the element is missing; Word exists but holds no number, so it
  // still reads as 0 although 99 is passed.
  EXPECT_EQ(YXMLDocument::getElementInt(xml.getRoot(), "Missing", 99), 99);
  EXPECT_EQ(YXMLDocument::getElementInt(xml.getRoot(), "Word", 99), 0);
}

TEST(YXMLDocument, FiltersCompareValuesExactlyAndPassElementsWithoutTheAttribute) {
  YXMLDocument xml(document);
  const auto* root = xml.getRoot();
  const auto text = [root](const char* path) {
    const auto* element = YXMLDocument::findFilteredElement(root, path);
    return element != nullptr ? YXMLDocument::ownText(*element) : juce::String("<none>");
  };
  EXPECT_EQ(text("Ctrls/Ctrl,index=3"), "first");  // no index attribute: the filter holds
  EXPECT_EQ(text("Ctrls/Ctrl,kind=switch,index=3"), "three");  // attribute names ignore case
  // The first Ctrl fails on kind, the third on Kind and the fourth on index, which leaves the
  // second, and exact string comparison then rejects it.
  EXPECT_EQ(text("Ctrls/Ctrl,kind=x,index=3"), "<none>");  // index 03 is not 3
  // "notafilter" has no equals sign, so it is ignored and only kind=knob applies.
  EXPECT_EQ(text("Ctrls/Ctrl,kind=knob,notafilter"), "first");
  EXPECT_EQ(text("Ctrls/Ctrl,kind=a=b"), "first");  // not two parts: no filter
  // Filters apply step by step: Ctrls passes x=1 because it has no x attribute, and kind=dial
  // rejects the knob, then accepts the second Ctrl, which has no kind at all.
  EXPECT_EQ(text("Ctrls,x=1/Ctrl,kind=dial"), "zero-three");
  // The fourth Ctrl has no kind and index 4, so it passes both filters and its text "4" gives 4.
  EXPECT_EQ(YXMLDocument::getFilteredElementInt(root, "Ctrls/Ctrl,kind=slider,index=4"), 4);
  // A missing element gives -20 here, not the 0 that getInt gives.
  EXPECT_EQ(YXMLDocument::getFilteredElementInt(root, "Ctrls/Missing,index=4"), -20);
}

// Mismatched tags, a file that cannot be read, and a character reference cut off at the end of
// input all give a null root; after that, text reads as empty and getInt gives 0.
TEST(YXMLDocument, ABrokenDocumentHasNoRoot) {
  YXMLDocument xml("<a><b></a>");
  EXPECT_EQ(xml.getRoot(), nullptr);
  EXPECT_EQ(xml.getText("b"), "");
  EXPECT_EQ(xml.getInt("b"), 0);
  YXMLDocument missing(juce::File("/no/such/file.xml"));
  EXPECT_EQ(missing.getRoot(), nullptr);
  for (const char* cut : {"<a>&#x", "<a>&#x4", "<a b=\"&#", "<a>&#12"}) EXPECT_EQ(YXMLDocument(cut).getRoot(), nullptr) << cut;
}

// JUCE sizes a copy by counting characters, then copies bytes up to the NUL.
bool countsWhatItStores(const juce::String& text) {
  // A mismatch means the stored bytes hold a NUL before their end, so a copy sized by character
  // count would not match what it holds.
  return text.getNumBytesAsUTF8() == std::strlen(text.toRawUTF8());
}

// Any number of leading zeros is accepted. A reference to NUL, a surrogate, a value above 0x10FFFF
// or one that overflows becomes U+FFFD. A malformed one stays as written.
TEST(YXMLDocument, ReferencesToNoCharacterReadAsReplacementCharacter) {
  const juce::String replacement = juce::String::charToString(0xfffd);
  const std::pair<const char*, juce::String> cases[] = {
      {"&#x41;", "A"},
      {"&#65;", "A"},
      {"&#x0000000041;", "A"},  // more digits than the parser reads
      {"&#000000000065;", "A"},
      {"&#x400000;", replacement},  // would be stored as an overlong NUL
      {"&#4194304;", replacement},
      {"&#0;", replacement},
      {"&#xD800;", replacement},
      {"&#x110000;", replacement},
      {"&#xFFFFFFFFFFFF;", replacement},
      {"&#xZ;", "&#xZ;"},  // no reference: read as written
      {"&#;", "&#;"},
      {"&#12a;", "&#12a;"},
      {"&#x41", "&#x41"},
      {"&x y;", "&x y;"},
  };
  for (const auto& [reference, expected] : cases) {
    // The reference sits between x and y both in an attribute and in text, so both decoding paths
    // are checked, and the neighbours show that exactly its own characters were consumed.
    YXMLDocument xml("<a v=\"x" + juce::String(reference) + "y\">x" + reference + "y</a>");
    ASSERT_NE(xml.getRoot(), nullptr) << reference;
    const auto text = YXMLDocument::ownText(*xml.getRoot());
    const auto attribute = xml.getRoot()->getStringAttribute("v");
    EXPECT_EQ(text, "x" + expected + "y") << reference;
    EXPECT_EQ(attribute, "x" + expected + "y") << reference;
    for (const auto& value : {text, attribute}) {
      EXPECT_TRUE(countsWhatItStores(value)) << reference;
      // The substring is a fresh copy of the stored bytes, so the count must still hold after
      // copying.
      EXPECT_TRUE(countsWhatItStores(value.substring(1))) << reference;
    }
  }
}

TEST(YXMLDocument, AnAmpersandBeforeMarkupReadsAsItself) {
  // Else the parser takes "<b>x&#x41" as an entity name and parses it as
  // markup, reading past its end.
  YXMLDocument xml("<a>t&<b>x&#x41;</b></a>");
  ASSERT_NE(xml.getRoot(), nullptr);
  // The lone ampersand stays literal and the root's own text stops at <b>, while the reference
  // inside b still decodes to give "xA".
  EXPECT_EQ(YXMLDocument::ownText(*xml.getRoot()), "t&");
  EXPECT_EQ(xml.getText("b"), "xA");
}

TEST(YXMLDocument, ProcessingInstructionsAreLeftOut) {
  // The parser would loop forever on an instruction that text follows.
  YXMLDocument xml("<?xml version=\"1.0\"?><a><b>1</b><?p x?>t<?\?>\n u<c>2</c></a>");
  ASSERT_NE(xml.getRoot(), nullptr);
  // The prolog declaration, the instruction between elements and even an empty instruction all
  // vanish, while the text around them, newline and space included, stays in the root's own text.
  EXPECT_EQ(YXMLDocument::ownText(*xml.getRoot()), "t\n u");
  EXPECT_EQ(xml.getInt("b"), 1);
  EXPECT_EQ(xml.getInt("c"), 2);
}

TEST(YXMLDocument, DocumentsDeclaringTheirOwnEntitiesAreNotRead) {
  // An internal subset that declares an entity rejects the document, whatever the letter case of
  // the keyword; a DOCTYPE without one still parses, and the predefined entities decode.
  EXPECT_EQ(YXMLDocument("<!DOCTYPE a [<!ENTITY e \"&#x400000;\">]><a>&e;</a>").getRoot(), nullptr);
  EXPECT_EQ(YXMLDocument("<!DOCTYPE a [<!entity e \"x\">]><a>&e;</a>").getRoot(), nullptr);
  YXMLDocument plain("<!DOCTYPE a><a>&amp;&lt;</a>");
  ASSERT_NE(plain.getRoot(), nullptr);
  EXPECT_EQ(YXMLDocument::ownText(*plain.getRoot()), "&<");
}

// Each case's bytes are written to a file and read back; byte sequences that are not valid text
// become replacement characters, as the expected values spell out.
TEST(YXMLDocument, FilesAreReadAsValidatedText) {
  juce::TemporaryFile file(".xml");
  const char utf16[] = "\xff\xfe<\0a\0>\0<\0b\0>\0\xe9\0<\0/\0b\0>\0<\0/\0a\0>\0";
  const juce::String replacement = juce::String::charToString(0xfffd);
  const std::pair<std::string, juce::String> cases[] = {
      {std::string("\xef\xbb\xbf<a><b>x\xc0\x80y\xed\xa0\x80</b></a>"), "x" + replacement + replacement + "y" + replacement + replacement + replacement},
      {std::string(utf16, sizeof utf16 - 1), juce::String::charToString(0xe9)},
      {std::string("<a><b>x&#x400000;</b></a>"), "x" + replacement},
  };
  for (const auto& [bytes, expected] : cases) {
    // The same temporary file is overwritten for each case, so each read sees only that case's
    // bytes.
    ASSERT_TRUE(file.getFile().replaceWithData(bytes.data(), bytes.size()));
    YXMLDocument xml(file.getFile());
    ASSERT_NE(xml.getRoot(), nullptr) << expected;
    EXPECT_EQ(xml.getText("b"), expected);
    EXPECT_TRUE(countsWhatItStores(xml.getText("b").substring(1)));
  }
}

}  // namespace
