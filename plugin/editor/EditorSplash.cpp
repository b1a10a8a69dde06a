/*
 * Shows the splash at most once per process. The first EditorSplash sets a file-level flag even
 * when it shows nothing, and only an instance that opened a splash closes it.
 */
#include "plugin/editor/EditorSplash.h"

#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/YSplash.h"

namespace {

bool shownInThisProcess = false;
YSplashClock* clockInPlace = nullptr;

}  // namespace

EditorSplash::EditorSplash(bool hostIsOwnApplication) {
  if (shownInThisProcess) return;
  shownInThisProcess = true;
  // The flag is already set, so an own-application host also suppresses every later splash.
  if (hostIsOwnApplication) return;
  const juce::Image picture = EditorArtwork::image("splash.jpg");
  splash = clockInPlace ? new YSplash(picture, *clockInPlace) : new YSplash(picture);
  splash->show();
}

EditorSplash::~EditorSplash() {
  if (splash) splash->close();
}

void EditorSplash::setClock(YSplashClock* clock) { clockInPlace = clock; }
