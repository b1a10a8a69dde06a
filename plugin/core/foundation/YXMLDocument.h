#pragma once
// An XML document with lookups by slash-separated element paths. Plain paths
// ("AssignerData/GS_Assign1") take at each step the first child whose tag
// equals the step without regard to letter case. Filtered paths
// ("Ctrls/Ctrl,index=3") also require every "name=value" filter to hold: an
// element without that attribute passes, one with it passes only on an exact
// value. An empty step selects nothing.
//
// Documents are read from outside bytes through textFromBytes, never by
// JUCE's file reading, which parses the raw bytes as UTF-8 unchecked. Before
// JUCE's parser sees the text, every character reference that the parser
// would turn into ill-formed text (NUL, a surrogate, above U+10FFFF) becomes
// U+FFFD, an "&" that starts no complete reference reads as itself and
// processing instructions are left out (the parser can loop forever on
// them); a document that declares its own entities ("<!ENTITY") is not read,
// since the parser expands those without these checks. One thread at a time.

#include <memory>

#include <juce_core/juce_core.h>

class YXMLDocument : public juce::XmlDocument {
 public:
  explicit YXMLDocument(const juce::String& text);
  explicit YXMLDocument(const juce::File& file);
  virtual ~YXMLDocument();

  // The root element of a text; null when not well-formed.
  static std::unique_ptr<juce::XmlElement> parseText(const juce::String& text);

  // The root element, parsed on the first call; null when not well-formed.
  juce::XmlElement* getRoot();
  juce::XmlElement* getElement(const juce::String& path);
  juce::String getText(const juce::String& path);
  int getInt(const juce::String& path);

  static juce::XmlElement* findElement(const juce::XmlElement* start, const juce::String& path);
  static juce::String getElementText(const juce::XmlElement* start, const juce::String& path);
  static int getElementInt(const juce::XmlElement* start, const juce::String& path, int defaultValue);
  static juce::XmlElement* findFilteredElement(const juce::XmlElement* start, const juce::String& path);
  // -20 when the element is not found.
  static int getFilteredElementInt(const juce::XmlElement* start, const juce::String& path);

  // The text directly inside an element (its text children, joined).
  static juce::String ownText(const juce::XmlElement& element);
  // The own text of the element's first child with exactly this tag; empty
  // when there is none.
  static juce::String childText(const juce::XmlElement& element, const char* tag);

  static constexpr int missingFilteredInt = -20;

 private:
  std::unique_ptr<juce::XmlElement> root_;
  bool parsed_ = false;
};
