// What the catalog file says of its pages and items, as read: a font, an
// item's text with its box, a page's title and rule, and an index page's
// grid settings. Plain values.
#pragma once

#include <juce_graphics/juce_graphics.h>

struct QovJuce_FontAttribute {
  int size = 14;
  juce::String family;
};

struct QovJuce_TypeIconInfo {
  juce::Rectangle<int> box;
  QovJuce_FontAttribute font;
  juce::String text;
};

// A page's title. In the title's and rule's boxes "width" and "height"
// are the right and bottom coordinates, as the file gives them.
struct QovJuce_PageInfo {
  virtual ~QovJuce_PageInfo() = default;
  juce::String title;
  juce::String titleFontFamily;
  juce::Rectangle<int> titleBox;
  int titleFontSize = 0;
  juce::Rectangle<int> lineBox;
  int lineThickness = 0;
};

// An index page's title and the settings of its grid of thumbnails.
struct QovJuce_PageInfoThumbnail : QovJuce_PageInfo {
  int columns = 0;
  int marginLeft = 0, marginRight = 0, marginFrame = 0, marginItem = 0, marginTop = 0;
  int nameHeight = 0, nameFontSize = 0;
  juce::String namePos, nameFontFamily;
  int firstPage = 0, lastPage = 0;
};
