/*
 * Loads the combination file once, at construction, into a flat list of entries that
 * findCombination searches in order by key. The amp, mic and cabinet sections are appended in that
 * order, so a key present in several sections resolves to its amp entry.
 */
#include "plugin/core/foundation/QovJuce_CombiXml.h"

#include "plugin/core/foundation/YInstallFolders.h"

QovJuce_CombiXml::QovJuce_CombiXml() : YXMLDocument(getResourceFile(QovJuce_CombiXml::fileName)) { read(); }
QovJuce_CombiXml::QovJuce_CombiXml(const juce::File& file) : YXMLDocument(file) { read(); }
QovJuce_CombiXml::~QovJuce_CombiXml() = default;

void QovJuce_CombiXml::read() {
  const auto* root = getRoot();
  if (root == nullptr) return;
  if (const auto* amps = root->getChildByName("amp_set"))
    for (const auto* amp : amps->getChildWithTagNameIterator("amp")) {
      const auto key = ownText(*amp);
      // An amp entry uses its own text as both key and amp, and takes its cabinet and mic from
      // child elements.
      entries_.push_back({key, childText(*amp, "cabi"), childText(*amp, "mic"), key});
    }
  if (const auto* mics = root->getChildByName("mic_set"))
    for (const auto* mic : mics->getChildWithTagNameIterator("mic")) {
      const auto key = ownText(*mic);
      entries_.push_back({key, childText(*mic, "cabi"), key, {}});
    }
  if (const auto* cabinets = root->getChildByName("cabi_set"))
    for (const auto* cabinet : cabinets->getChildWithTagNameIterator("cabi")) {
      const auto key = ownText(*cabinet);
      entries_.push_back({key, key, childText(*cabinet, "mic"), {}});
    }
  // Set only once a root was parsed; an unreadable file leaves the list empty and isLoaded false.
  loaded_ = true;
}

const CombiEntry* QovJuce_CombiXml::findCombination(const juce::String& name) const {
  for (const auto& entry : entries_)
    if (entry.key == name) return &entry;
  return nullptr;
}
