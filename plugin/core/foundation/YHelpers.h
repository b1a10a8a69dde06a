#pragma once
// Small shared functions of the plug-in core.

#include <juce_graphics/juce_graphics.h>

// The user's login name in the form that may become part of a file name
// (separators and control characters replaced, see toFileNamePart); "" when
// it cannot be had.
juce::String getUserName();

// A panel image by name, through the image cache: "Common:<file>" names the
// shared "Common" archive, any other name the given archive; ".png" is added
// to a name without a dot. Decoded once, then served from the cache. A null
// image when it cannot be loaded (or the name is not a plain file name).
juce::Image loadImageByName(const juce::String& archive, const juce::String& name);

// Maps v from the range a..b onto lo..hi along the curve of power k; the
// result always rises from the smaller bound to the larger one and stays in
// range. Equal a and b give the smaller bound.
double mapCurve(double k, double v, double a, double b, double lo, double hi);
