#include "plugin/core/graph/PluginTypeResources.h"

#include "plugin/core/FlyWeight.h"
#include "plugin/core/ResourceArchive.h"
#include "plugin/core/YHelpers.h"
#include "plugin/core/YInstallFolders.h"
#include "plugin/core/YLazySingleton.h"

std::optional<std::string> PluginTypeResources::readTypeDescription(const std::string& typeName) {
  const juce::String archive = getArchivePath(typeName);
  if (archive.isEmpty()) return std::nullopt;
  const juce::String text = loadResourceString(joinPath(archive, "EfxType.xml"));
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString();
}

void PluginTypeResources::referenceTypeImages(const std::string& typeName) {
  if (auto* cache = YLazySingleton<FlyWeight>::getInstanceIfCreated()) cache->acquire(typeName);
}

void PluginTypeResources::releaseTypeImages(const std::string& typeName) {
  if (auto* cache = YLazySingleton<FlyWeight>::getInstanceIfCreated()) cache->release(typeName);
}

juce::Image PluginTypeResources::loadTypeImage(const std::string& typeName, const std::string& imageName) {
  return loadImageByName(typeName, imageName);
}
