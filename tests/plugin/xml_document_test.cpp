// Element paths, filters and the text and integer getters.

#include <gtest/gtest.h>

#include "plugin/core/YXMLDocument.h"

namespace {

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

TEST(YXMLDocument, PlainPathsIgnoreLetterCaseAndEmptyStepsSelectNothing) {
  YXMLDocument xml(document);
  ASSERT_NE(xml.getRoot(), nullptr);
  EXPECT_EQ(xml.getText("Ctrls/Ctrl"), "first");
  EXPECT_EQ(xml.getText("CTRLS/CTRL"), "first");
  EXPECT_EQ(xml.getText("ctrls/ctrl/name"), "inner");
  for (const char* path : {"Ctrls//Ctrl", "/Ctrls", "Ctrls/", "", "Ctrls/Missing"}) {
    EXPECT_EQ(xml.getElement(path), nullptr) << path;
    EXPECT_EQ(xml.getText(path), "") << path;
  }
}

TEST(YXMLDocument, TextIsTheElementsOwnTextOnly) {
  YXMLDocument xml(document);
  EXPECT_EQ(xml.getText("Value"), "12");
  EXPECT_EQ(xml.getInt("Value"), 12);
  EXPECT_EQ(xml.getInt("Number"), -42);
  EXPECT_EQ(xml.getInt("Word"), 0);
  EXPECT_EQ(xml.getInt("Missing"), 0);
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
  EXPECT_EQ(text("Ctrls/Ctrl,kind=x,index=3"), "<none>");  // index 03 is not 3
  EXPECT_EQ(text("Ctrls/Ctrl,kind=knob,notafilter"), "first");
  EXPECT_EQ(text("Ctrls/Ctrl,kind=a=b"), "first");  // not two parts: no filter
  EXPECT_EQ(text("Ctrls,x=1/Ctrl,kind=dial"), "zero-three");
  EXPECT_EQ(YXMLDocument::getFilteredElementInt(root, "Ctrls/Ctrl,kind=slider,index=4"), 4);
  EXPECT_EQ(YXMLDocument::getFilteredElementInt(root, "Ctrls/Missing,index=4"), -20);
}

TEST(YXMLDocument, ABrokenDocumentHasNoRoot) {
  YXMLDocument xml("<a><b></a>");
  EXPECT_EQ(xml.getRoot(), nullptr);
  EXPECT_EQ(xml.getText("b"), "");
  EXPECT_EQ(xml.getInt("b"), 0);
  YXMLDocument missing(juce::File("/no/such/file.xml"));
  EXPECT_EQ(missing.getRoot(), nullptr);
}

}  // namespace
