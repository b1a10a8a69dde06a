#include "plugin/core/foundation/YXMLDocument.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "plugin/core/foundation/YStrings.h"

namespace {

int digitValue(char c, bool hex) {
  if (hex) return juce::CharacterFunctions::getHexDigitValue(static_cast<unsigned char>(c));
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':' || c == '.';
}

// A complete character reference at `at` ("&#65;", "&#x41;") is copied when
// it names a character that the parser reads exactly, else written as
// U+FFFD: the parser turns any number into a character, and one that is no
// character (NUL, a surrogate, above U+10FFFF) leaves text that JUCE measures
// and copies differently. Returns the end of the reference, or `at` when
// there is none.
size_t appendCharacterReference(const std::string& in, size_t at, std::string& out) {
  size_t i = at + 2;
  const bool hex = i < in.size() && (in[i] == 'x' || in[i] == 'X');
  if (hex) ++i;
  const size_t digitsStart = i;
  std::uint32_t value = 0;
  for (; i < in.size(); ++i) {
    const int digit = digitValue(in[i], hex);
    if (digit < 0) break;
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
  }
  const size_t digits = i - digitsStart;
  if (digits == 0 || i >= in.size() || in[i] != ';') return at;
  const bool isCharacter = value != 0 && (value < 0xD800 || value > 0xDFFF) && value <= 0x10FFFF;
  // The parser reads at most 8 hex or 12 decimal digits.
  const bool parserReadsAllDigits = digits <= (hex ? 8u : 12u);
  if (!isCharacter) out += "&#xFFFD;";
  else if (parserReadsAllDigits) out.append(in, at, i + 1 - at);
  else out += "&#x" + juce::String::toHexString(static_cast<int>(value)).toStdString() + ";";
  return i + 1;
}

// Copies the reference that starts with the "&" at `at`; returns where
// copying goes on. Anything but a character reference or "&name;" is written
// as "&amp;", so that the parser never takes text up to some later ";" as an
// entity name (which it reads again as markup when it starts with "<").
size_t appendReference(const std::string& in, size_t at, std::string& out) {
  if (in.compare(at, 2, "&#") == 0) {
    const size_t end = appendCharacterReference(in, at, out);
    if (end != at) return end;
  } else {
    size_t i = at + 1;
    while (i < in.size() && isNameCharacter(in[i])) ++i;
    if (i > at + 1 && i < in.size() && in[i] == ';') {
      out.append(in, at, i + 1 - at);
      return i + 1;
    }
  }
  out += "&amp;";  // no reference: the "&" reads as itself
  return at + 1;
}

// Processing instructions (the "<?xml ...?>" declaration among them) carry
// nothing the lookups read, and JUCE's parser loops forever on one that text
// follows inside an element.
std::string withoutProcessingInstructions(const std::string& in) {
  std::string out;
  size_t i = 0;
  for (;;) {
    const size_t open = in.find("<?", i);
    if (open == std::string::npos) break;
    const size_t close = in.find("?>", open + 2);
    if (close == std::string::npos) break;
    out.append(in, i, open - i);
    i = close + 2;
  }
  out.append(in, i);
  return out;
}

// The text JUCE's parser is given; empty for a document it must not read.
juce::String parserText(const juce::String& text) {
  if (text.containsIgnoreCase("<!ENTITY")) return {};
  const std::string in = withoutProcessingInstructions(text.toStdString());
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    if (in[i] == '&') i = appendReference(in, i, out);
    else out += in[i++];
  }
  return textFromBytes(out.data(), out.size());
}

juce::String fileText(const juce::File& file) {
  juce::MemoryBlock data;
  if (!file.loadFileAsData(data)) return {};
  return textFromBytes(data.getData(), data.getSize());
}

bool filterHolds(const juce::XmlElement& element, const juce::String& filter) {
  const auto parts = splitString('=', filter);
  if (parts.size() != 2) return true;
  for (int i = 0; i < element.getNumAttributes(); ++i)
    if (element.getAttributeName(i).equalsIgnoreCase(parts[0])) return element.getAttributeValue(i) == parts[1];
  return true;
}

bool stepMatches(const juce::XmlElement& element, const juce::StringArray& step) {
  if (!element.getTagName().equalsIgnoreCase(step[0])) return false;
  for (int i = 1; i < step.size(); ++i)
    if (!filterHolds(element, step[i])) return false;
  return true;
}

// Walks the path; each step is split into tag and filters when `filtered`.
juce::XmlElement* walk(const juce::XmlElement* start, const juce::String& path, bool filtered) {
  if (start == nullptr) return nullptr;
  auto* current = const_cast<juce::XmlElement*>(start);
  for (const auto& stepText : splitString('/', path)) {
    juce::StringArray step;
    if (filtered) step = splitString(',', stepText);
    else step.add(stepText);
    if (step[0].isEmpty()) return nullptr;
    juce::XmlElement* next = nullptr;
    for (auto* child : current->getChildIterator()) {
      if (stepMatches(*child, step)) {
        next = child;
        break;
      }
    }
    if (next == nullptr) return nullptr;
    current = next;
  }
  return current;
}

}  // namespace

YXMLDocument::YXMLDocument(const juce::String& text) : juce::XmlDocument(parserText(text)) {}
YXMLDocument::YXMLDocument(const juce::File& file) : juce::XmlDocument(parserText(fileText(file))) {}
YXMLDocument::~YXMLDocument() = default;

std::unique_ptr<juce::XmlElement> YXMLDocument::parseText(const juce::String& text) {
  return YXMLDocument(text).getDocumentElement();
}

juce::XmlElement* YXMLDocument::getRoot() {
  if (!parsed_) {
    parsed_ = true;
    root_ = getDocumentElement();
  }
  return root_.get();
}

juce::XmlElement* YXMLDocument::getElement(const juce::String& path) { return findElement(getRoot(), path); }
juce::String YXMLDocument::getText(const juce::String& path) { return getElementText(getRoot(), path); }
int YXMLDocument::getInt(const juce::String& path) { return getElementInt(getRoot(), path, 0); }

juce::XmlElement* YXMLDocument::findElement(const juce::XmlElement* start, const juce::String& path) {
  return walk(start, path, false);
}

juce::String YXMLDocument::getElementText(const juce::XmlElement* start, const juce::String& path) {
  const auto* element = findElement(start, path);
  return element != nullptr ? ownText(*element) : juce::String();
}

int YXMLDocument::getElementInt(const juce::XmlElement* start, const juce::String& path, int defaultValue) {
  const auto* element = findElement(start, path);
  return element != nullptr ? ownText(*element).getIntValue() : defaultValue;
}

juce::XmlElement* YXMLDocument::findFilteredElement(const juce::XmlElement* start, const juce::String& path) {
  return walk(start, path, true);
}

int YXMLDocument::getFilteredElementInt(const juce::XmlElement* start, const juce::String& path) {
  const auto* element = findFilteredElement(start, path);
  return element != nullptr ? ownText(*element).getIntValue() : missingFilteredInt;
}

juce::String YXMLDocument::childText(const juce::XmlElement& element, const char* tag) {
  const auto* child = element.getChildByName(tag);
  return child != nullptr ? ownText(*child) : juce::String();
}

juce::String YXMLDocument::ownText(const juce::XmlElement& element) {
  juce::String text;
  for (auto* child : element.getChildIterator())
    if (child->isTextElement()) text += child->getText();
  return text;
}
