// Type descriptions and images from the install folder: "EfxType.xml" in the
// type's resource archive, images through the shared image cache, whose group
// of the type stays referenced while an item holds the description.
#pragma once

#include "plugin/core/graph/TypeResources.h"

class PluginTypeResources : public TypeResources {
public:
  std::optional<std::string> readTypeDescription(const std::string& typeName) override;
  void referenceTypeImages(const std::string& typeName) override;
  void releaseTypeImages(const std::string& typeName) override;
  juce::Image loadTypeImage(const std::string& typeName, const std::string& imageName) override;
};
