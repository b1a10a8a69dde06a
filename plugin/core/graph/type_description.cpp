#include "plugin/core/graph/type_description.h"

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

juce::String toJuce(std::string_view text) { return juce::String(text.data(), text.size()); }

bool passesFilters(const juce::XmlElement& element, const std::vector<std::string_view>& step) {
  for (std::size_t i = 1; i < step.size(); ++i) {
    const std::vector<std::string_view> filter = split(step[i], '=');
    if (filter.size() != 2) continue;  // not a filter
    const juce::String name = toJuce(filter[0]);
    for (int a = 0; a < element.getNumAttributes(); ++a) {
      if (element.getAttributeName(a).equalsIgnoreCase(name) && element.getAttributeValue(a) != toJuce(filter[1]))
        return false;
    }
  }
  return true;
}

const juce::XmlElement* childFor(const juce::XmlElement& parent, std::string_view stepText) {
  const std::vector<std::string_view> step = split(stepText, ',');
  if (step[0].empty()) return nullptr;
  for (const juce::XmlElement* child : parent.getChildIterator())
    if (child->getTagName().equalsIgnoreCase(toJuce(step[0])) && passesFilters(*child, step)) return child;
  return nullptr;
}

std::string ownText(const juce::XmlElement& element) {
  juce::String text;
  for (const juce::XmlElement* child : element.getChildIterator())
    if (child->isTextElement()) text += child->getText();
  return text.toStdString();
}

}  // namespace

std::unique_ptr<TypeDescription> TypeDescription::parse(const std::string& text) {
  std::unique_ptr<juce::XmlElement> element = juce::XmlDocument::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
  if (!element) return nullptr;
  return std::unique_ptr<TypeDescription>(new TypeDescription(std::move(element)));
}

const juce::XmlElement* TypeDescription::find(std::string_view path) const {
  const juce::XmlElement* element = root.get();
  for (std::string_view step : split(path, '/')) {
    element = childFor(*element, step);
    if (!element) return nullptr;
  }
  return element;
}

std::optional<std::string> TypeDescription::getText(std::string_view path) const {
  const juce::XmlElement* element = find(path);
  if (!element) return std::nullopt;
  return ownText(*element);
}

std::int32_t TypeDescription::getInteger(std::string_view path, std::int32_t fallback) const {
  const std::optional<std::string> text = getText(path);
  return text ? juce::String(*text).trim().getIntValue() : fallback;
}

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
