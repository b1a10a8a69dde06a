/*
 * Wraps juce::XmlDocument with a root that is parsed once, on first use. Paths like "a/b/c" are
 * walked from a start element. At each step the search takes the first child whose tag equals the
 * step, ignoring case. Filtered paths may add "name=value" conditions after commas in a step. Text
 * is the concatenation of an element's direct text children, and ints are parsed from it.
 */
#include "plugin/core/YXMLDocument.h"

#include "plugin/core/YStrings.h"

namespace {

bool filterHolds(const juce::XmlElement& element, const juce::String& filter) {
  const auto parts = splitString('=', filter);
  // A filter that is not exactly one name=value pair passes, and so does one that names an
  // attribute the element lacks. Names match ignoring case, values exactly. For example
  // "amp,type=A" matches <amp type="A"> and also a bare <amp>.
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
  // Each '/' piece is one level. An empty path, "a//b" or a trailing '/' gives an empty step and
  // finds nothing.
  for (const auto& stepText : splitString('/', path)) {
    juce::StringArray step;
    if (filtered) step = splitString(',', stepText);
    else step.add(stepText);
    if (step[0].isEmpty()) return nullptr;
    juce::XmlElement* next = nullptr;
    // Only the first matching child is followed. A later sibling that would lead deeper is never
    // tried.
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

YXMLDocument::YXMLDocument(const juce::String& text) : juce::XmlDocument(text) {}
YXMLDocument::YXMLDocument(const juce::File& file) : juce::XmlDocument(file) {}
YXMLDocument::~YXMLDocument() = default;

juce::XmlElement* YXMLDocument::getRoot() {
  // A failed parse also sets parsed_, so it is not retried and the root stays null.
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
  // A missing element gives missingFilteredInt instead of 0.
  return element != nullptr ? ownText(*element).getIntValue() : missingFilteredInt;
}

juce::String YXMLDocument::ownText(const juce::XmlElement& element) {
  juce::String text;
  // Only direct text children count, so <amp>X<cabi>Y</cabi></amp> gives "X".
  for (auto* child : element.getChildIterator())
    if (child->isTextElement()) text += child->getText();
  return text;
}
