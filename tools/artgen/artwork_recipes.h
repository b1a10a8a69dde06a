// The recipes that draw the editor's pictures from their manifest entries:
//   gradient FROM TO [horizontal]           a fill from one colour to another
//   button FACE INK "LABEL"                 a rounded face with a label
//   led COLOUR                              a lamp, lit in that colour
//   frames N horizontal|vertical FROM TO ["LABEL"...]
//                                           N equal frames stepping in colour
//   grid FROM TO MARK STEP                  a gradient with 16 x 16 marks every
//                                           STEP pixels (a multiple of 16)
//   cable X1,Y1 X2,Y2 THICKNESS COLOUR      a cable between two points
//   note FROM TO INK X,Y,WIDTH "TEXT"...     a gradient with texts, each
//                                           wrapped to its width
// Colours are #RRGGBB or #AARRGGBB. The probe pixel is painted last: a 2 x 2
// block in a PNG, the whole 16 x 16 JPEG blocks within 8 pixels of it in a
// JPEG, so the colour survives compression. Message-thread-free JUCE drawing.
#pragma once

#include <string>

#include <juce_graphics/juce_graphics.h>

#include "tools/artgen/artwork_manifest.h"

namespace artgen {

// False with a message when the recipe is unknown or its arguments are bad.
bool draw_picture(const picture_entry& entry, juce::Image& picture, std::string& error);

}  // namespace artgen
