// Where an item finds its type's description "EfxType.xml" and images: the
// type's resource archive and the shared image cache. The plug-in installs
// the real source; without one no type has a description.
#pragma once

#include <optional>
#include <string>

#include <juce_graphics/juce_graphics.h>

class TypeResources {
public:
  virtual ~TypeResources() = default;
  // The text of the type's "EfxType.xml"; nothing when the type has none.
  virtual std::optional<std::string> readTypeDescription(const std::string& typeName) = 0;
  // The type's images stay cached while an item holds its description.
  virtual void referenceTypeImages(const std::string& typeName) = 0;
  virtual void releaseTypeImages(const std::string& typeName) = 0;
  virtual juce::Image loadTypeImage(const std::string& typeName, const std::string& imageName) = 0;
};

TypeResources* processTypeResources();
void setProcessTypeResources(TypeResources* resources);
