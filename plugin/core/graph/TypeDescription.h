// A type's description "EfxType.xml": parameter rules, panel controls and
// images, looked up by element paths such as "Ctrls/Ctrl,index=0/DispMin".
// Every lookup goes through YXMLDocument: tags compared without regard to
// case, an element's own text. Read-only once parsed; any thread may read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <juce_core/juce_core.h>

class YXMLDocument;

// Editing `controlParam` sets `targetParam` to `step`.
struct WillSetRule {
  std::int32_t controlParam = 0;
  std::int32_t targetParam = -1;
  std::int32_t step = 0;
};

class TypeDescription {
public:
  // Null when the text is not XML.
  static std::unique_ptr<TypeDescription> parse(const std::string& text);

  ~TypeDescription();
  const juce::XmlElement& getRoot() const;
  // Steps are tags compared without regard to case, each with optional
  // ",attribute=value" filters; an attribute the element lacks passes.
  const juce::XmlElement* find(std::string_view path) const;
  // The text directly inside the element at path.
  std::optional<std::string> getText(std::string_view path) const;
  std::int32_t getInteger(std::string_view path, std::int32_t fallback) const;

  // "SetWhenEdited/WillSet" rules of every "Ctrls/Ctrl", in document order.
  std::vector<WillSetRule> readWillSetRules() const;

private:
  explicit TypeDescription(std::unique_ptr<YXMLDocument> document);
  std::unique_ptr<YXMLDocument> document;
};
