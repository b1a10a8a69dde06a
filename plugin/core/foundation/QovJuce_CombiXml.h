#pragma once
// The combination file "Qov_combi.xml" in the resources folder: which
// cabinet and microphone go with an amplifier, which cabinet with a
// microphone, which microphone with a cabinet. A process-wide lazy singleton.

#include <vector>

#include "plugin/core/foundation/YXMLDocument.h"

struct CombiEntry {
  juce::String key;
  juce::String cabinet;
  juce::String mic;
  juce::String amp;
};

class QovJuce_CombiXml : public YXMLDocument {
 public:
  static constexpr const char* fileName = "Qov_combi.xml";

  // Reads the file of the install folder's resources folder.
  QovJuce_CombiXml();
  // Reads the given file (tests).
  explicit QovJuce_CombiXml(const juce::File& file);
  ~QovJuce_CombiXml() override;

  // The first entry whose key equals the name exactly; null when none.
  const CombiEntry* findCombination(const juce::String& name) const;
  bool isLoaded() const { return loaded_; }
  const std::vector<CombiEntry>& entries() const { return entries_; }

 private:
  void read();

  bool loaded_ = false;
  std::vector<CombiEntry> entries_;
};
