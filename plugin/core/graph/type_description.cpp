/*
 * Parses a type description into an XML tree that TypeDescription owns, then answers lookups by
 * filtered path: the element, its own text, an integer with a fallback, and the WillSet rules
 * under each control.
 */
#include "plugin/core/graph/type_description.h"

#include "plugin/core/YStrings.h"
#include "plugin/core/YXMLDocument.h"

// Returns null when the text does not parse as XML; otherwise the description takes ownership of
// the root element.
std::unique_ptr<TypeDescription> TypeDescription::parse(const std::string& text) {
  std::unique_ptr<juce::XmlElement> element = YXMLDocument::parseText(textFromBytes(text.data(), text.size()));
  if (!element) return nullptr;
  return std::unique_ptr<TypeDescription>(new TypeDescription(std::move(element)));
}

const juce::XmlElement* TypeDescription::find(std::string_view path) const {
  return YXMLDocument::findFilteredElement(root.get(), juce::String(path.data(), path.size()));
}

std::optional<std::string> TypeDescription::getText(std::string_view path) const {
  const juce::XmlElement* element = find(path);
  if (!element) return std::nullopt;
  return YXMLDocument::ownText(*element).toStdString();
}

// The fallback is used only when the path is absent; a present element whose text is not a number
// yields juce's getIntValue result, e.g. " 12 " gives 12 and "abc" gives 0.
std::int32_t TypeDescription::getInteger(std::string_view path, std::int32_t fallback) const {
  const std::optional<std::string> text = getText(path);
  return text ? juce::String(*text).trim().getIntValue() : fallback;
}

// Makes one rule per WillSet under each Ctrl's SetWhenEdited, tagged with that Ctrl's prm
// attribute (0 if absent); a missing Prm gives target -1 and a missing To gives step 0, so Ctrl
// prm=3 with Prm 5, To 2 becomes {3, 5, 2}.
std::vector<WillSetRule> TypeDescription::readWillSetRules() const {
  std::vector<WillSetRule> rules;
  const juce::XmlElement* controls = find("Ctrls");
  if (!controls) return rules;
  for (const juce::XmlElement* control : controls->getChildWithTagNameIterator("Ctrl")) {
    const std::int32_t parameter = control->getIntAttribute("prm", 0);
    const juce::XmlElement* whenEdited = control->getChildByName("SetWhenEdited");
    if (!whenEdited) continue;
    for (const juce::XmlElement* willSet : whenEdited->getChildWithTagNameIterator("WillSet")) {
      WillSetRule rule;
      rule.controlParam = parameter;
      const juce::XmlElement* target = willSet->getChildByName("Prm");
      const juce::XmlElement* to = willSet->getChildByName("To");
      rule.targetParam = target ? target->getAllSubText().trim().getIntValue() : -1;
      rule.step = to ? to->getAllSubText().trim().getIntValue() : 0;
      rules.push_back(rule);
    }
  }
  return rules;
}
