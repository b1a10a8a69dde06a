/*
 * Supplies TypeResources from the install folder. Descriptions are read from the type's resource
 * archive and images come through the shared image cache. Each type name is converted from Latin-1
 * before any lookup.
 */
#include "plugin/core/graph/PluginTypeResources.h"

#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/ResourceArchive.h"
#include "plugin/core/foundation/YHelpers.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/foundation/YStrings.h"

namespace {

// Type names come from patch records, which hold them as Latin-1.
juce::String typeText(const std::string& typeName) { return textFromLatin1(typeName.data(), typeName.size()); }

}  // namespace

std::optional<std::string> PluginTypeResources::readTypeDescription(const std::string& typeName) {
  const juce::String archive = getArchivePath(typeText(typeName));
  // A type with no archive gives nullopt, so loadTypeXml stops before parsing.
  if (archive.isEmpty()) return std::nullopt;
  const juce::String text = loadResourceString(joinPath(archive, "EfxType.xml"));
  // An empty description file is treated the same as a missing one.
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString();
}

void PluginTypeResources::referenceTypeImages(const std::string& typeName) {
  // If the image cache has not been created yet, no reference is taken. releaseTypeImages likewise
  // does nothing then.
  if (auto* cache = YLazySingleton<FlyWeight>::getInstanceIfCreated()) cache->acquire(typeText(typeName));
}

void PluginTypeResources::releaseTypeImages(const std::string& typeName) {
  if (auto* cache = YLazySingleton<FlyWeight>::getInstanceIfCreated()) cache->release(typeText(typeName));
}

juce::Image PluginTypeResources::loadTypeImage(const std::string& typeName, const std::string& imageName) {
  // The image name goes through textFromBytes, not the Latin-1 conversion used for the type name.
  return loadImageByName(typeText(typeName), textFromBytes(imageName.data(), imageName.size()));
}
