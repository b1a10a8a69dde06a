/*
 * Parses a type description once and answers path lookups on it. parse is the only way to build
 * one, and it refuses a document without a root, so getRoot and find always have a root to start
 * from. Values are read as an element's own text, and integers come from that text once it is
 * trimmed. Rules are collected by walking the Ctrls section and each control's SetWhenEdited
 * children.
 */
#include "plugin/core/graph/TypeDescription.h"

#include "plugin/core/foundation/YStrings.h"
#include "plugin/core/foundation/YXMLDocument.h"

namespace {

// The children of an element with a tag, compared as every lookup compares.
std::vector<const juce::XmlElement*> childrenNamed(const juce::XmlElement* parent, const juce::String& tag) {
  std::vector<const juce::XmlElement*> children;
  // A null parent, such as a missing section, yields no children, so callers can chain lookups
  // without checking each step.
  if (!parent) return children;
  for (const juce::XmlElement* child : parent->getChildIterator())
    if (child->getTagName().equalsIgnoreCase(tag)) children.push_back(child);
  return children;
}

}  // namespace

std::unique_ptr<TypeDescription> TypeDescription::parse(const std::string& text) {
  auto document = std::make_unique<YXMLDocument>(textFromBytes(text.data(), text.size()));
  if (!document->getRoot()) return nullptr;
  return std::unique_ptr<TypeDescription>(new TypeDescription(std::move(document)));
}

TypeDescription::TypeDescription(std::unique_ptr<YXMLDocument> parsed) : document(std::move(parsed)) {}
TypeDescription::~TypeDescription() = default;

const juce::XmlElement& TypeDescription::getRoot() const { return *document->getRoot(); }

const juce::XmlElement* TypeDescription::find(std::string_view path) const {
  return YXMLDocument::findFilteredElement(document->getRoot(), juce::String(path.data(), path.size()));
}

std::optional<std::string> TypeDescription::getText(std::string_view path) const {
  const juce::XmlElement* element = find(path);
  if (!element) return std::nullopt;
  return YXMLDocument::ownText(*element).toStdString();
}

std::int32_t TypeDescription::getInteger(std::string_view path, std::int32_t fallback) const {
  const std::optional<std::string> text = getText(path);
  // Only a missing element gives the fallback; text that holds no number gives juce's 0 instead.
  return text ? juce::String(*text).trim().getIntValue() : fallback;
}

std::vector<WillSetRule> TypeDescription::readWillSetRules() const {
  std::vector<WillSetRule> rules;
  for (const juce::XmlElement* control : childrenNamed(find("Ctrls"), "Ctrl")) {
    // A control without "prm" counts as parameter 0; a rule without "Prm" gets target -1, and one
    // without "To" gets step 0.
    const std::int32_t parameter = control->getIntAttribute("prm", 0);
    for (const juce::XmlElement* willSet : childrenNamed(YXMLDocument::findElement(control, "SetWhenEdited"), "WillSet")) {
      WillSetRule rule;
      rule.controlParam = parameter;
      rule.targetParam = YXMLDocument::getElementInt(willSet, "Prm", -1);
      rule.step = YXMLDocument::getElementInt(willSet, "To", 0);
      rules.push_back(rule);
    }
  }
  return rules;
}
