/*
 * Makes the nine modes in ring order and links each to its neighbours, wrapping at both ends.
 */
#include "plugin/editor/QovJuce_Tuner_ModeRing.h"

#include "plugin/editor/QovJuce_Tuner_Modes.h"

QovJuce_Tuner_ModeRing::QovJuce_Tuner_ModeRing()
    : modes{std::make_unique<QovJuce_Tuner_Mode_Chromatic>(), std::make_unique<QovJuce_Tuner_Mode_Guitor>(),
            std::make_unique<QovJuce_Tuner_Mode_Bass>(),      std::make_unique<QovJuce_Tuner_Mode_DropD>(),
            std::make_unique<QovJuce_Tuner_Mode_OpenA>(),     std::make_unique<QovJuce_Tuner_Mode_OpenG>(),
            std::make_unique<QovJuce_Tuner_Mode_OpenE>(),     std::make_unique<QovJuce_Tuner_Mode_OpenD>(),
            std::make_unique<QovJuce_Tuner_Mode_DADGAD>()} {
  for (std::size_t i = 0; i < links.size(); ++i) {
    links[i].mode = modes[i].get();
    // Adding the size before the modulo keeps the index from going below zero: link 0's previous
    // is link 8, DADGAD, and link 8's next is link 0.
    links[i].previous = &links[(i + links.size() - 1) % links.size()];
    links[i].next = &links[(i + 1) % links.size()];
  }
}
