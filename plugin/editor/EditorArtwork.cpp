/*
 * Looks up resources compiled into the plug-in by their original file name and decodes them to
 * images. The shared image cache is checked first when it exists, and each successful decode is
 * stored there under the editor group.
 */
#include "plugin/editor/EditorArtwork.h"

#include <QovEditorArtwork.h>

#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/YLazySingleton.h"

namespace {
constexpr const char* kCacheGroup = "Editor";
}

const void* EditorArtwork::data(const juce::String& fileName, int& size) {
  // Size is reset first, so a miss reports 0 alongside the null.
  size = 0;
  for (int i = 0; i < QovEditorArtwork::namedResourceListSize; ++i) {
    if (fileName == QovEditorArtwork::originalFilenames[i])
      return QovEditorArtwork::getNamedResource(QovEditorArtwork::namedResourceList[i], size);
  }
  return nullptr;
}

juce::Image EditorArtwork::image(const juce::String& fileName) {
  // This only reads an existing cache and never creates one; without a cache, every call decodes
  // again.
  auto* cache = YLazySingleton<FlyWeight>::getInstanceIfCreated();
  if (cache) {
    if (auto cached = cache->getImage(kCacheGroup, fileName); cached.isValid()) return cached;
  }
  int size = 0;
  const void* bytes = data(fileName, size);
  if (!bytes) return {};
  auto decoded = juce::ImageFileFormat::loadFrom(bytes, static_cast<size_t>(size));
  if (decoded.isValid() && cache) cache->putImage(kCacheGroup, fileName, decoded);
  return decoded;
}
