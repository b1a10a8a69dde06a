#pragma once
// The main window's about frame below the list and the page frame: the
// logo, "Version" with the program's version, and the package's legal
// notice; and the program's pictures. Main thread.

#include <memory>

#include "platform/ui/control.h"

namespace audcp {

struct about_frame {
  std::unique_ptr<platform::ui::control> frame, logo, version, notice;
};

// The frame and its controls inside parent, in the frame's rectangle.
about_frame make_about_frame(platform::ui::window& parent, juce::Rectangle<int> area);

// "Version 5.10.0".
std::string version_text();

enum class panel_picture { logo, icon_large, icon_small };
juce::Image picture(panel_picture which);

}  // namespace audcp
