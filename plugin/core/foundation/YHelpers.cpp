/*
 * Helpers built on the platform services, the install folders and the image cache: a user name fit
 * for file names, panel images looked up by name, and a clamped power-curve mapping.
 */
#include "plugin/core/foundation/YHelpers.h"

#include <algorithm>
#include <cmath>

#include "plugin/core/foundation/FlyWeight.h"
#include "plugin/core/foundation/ResourceArchive.h"
#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YLazySingleton.h"
#include "plugin/core/foundation/YNames.h"
#include "plugin/core/foundation/YPlatformServices.h"

juce::String getUserName() {
  juce::String name;
  if (!YPlatformServices::userName().readUserName(name)) return {};
  // Callers put the name into file names: it never carries a separator.
  return toFileNamePart(name);
}

juce::Image loadImageByName(const juce::String& archive, const juce::String& name) {
  static constexpr const char* commonPrefix = "Common:";
  const bool common = name.startsWith(commonPrefix);
  const juce::String group = common ? juce::String("Common") : archive;
  // 7 is the length of "Common:". For example, "Common:knob" becomes group Common and file
  // knob.png.
  juce::String file = common ? name.substring(7) : name;
  if (!file.containsChar('.')) file += ".png";
  if (!isSafeName(group) || !isSafeName(file)) return {};

  // The hub owns the cache; a lookup after it went does not bring it back.
  auto* cache = YLazySingleton<FlyWeight>::getInstanceIfCreated();
  // Without a cache, the image is decoded on every call and not stored.
  if (cache != nullptr) {
    if (auto cached = cache->getImage(group, file); cached.isValid()) return cached;
  }
  auto image = loadResourceImage(getArchiveResourcePath(group, file));
  if (image.isValid() && cache != nullptr) cache->putImage(group, file, image);
  return image;
}

double mapCurve(double k, double v, double a, double b, double lo, double hi) {
  const double low = std::min(lo, hi), high = std::max(lo, hi);
  const double from = std::min(a, b), to = std::max(a, b);
  // Catches equal bounds and NaN bounds before the division by to - from.
  if (!(to > from)) return low;
  const double position = std::clamp((v - from) / (to - from), 0.0, 1.0);
  // Example: k=2, v=5 in 0..10 onto 0..100 gives position 0.5, then 0.25, so 25.
  const double result = low + std::pow(position, k) * (high - low);
  // A NaN v or k makes the result NaN, which falls back to the smaller bound.
  return std::isfinite(result) ? std::clamp(result, low, high) : low;
}
