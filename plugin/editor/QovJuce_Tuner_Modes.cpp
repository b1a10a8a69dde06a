/*
 * Maps cents against A4 to a lamp of the 21-lamp fan. Chromatic mode measures from the nearest
 * note's window edge; the string modes first pick a string by falling cent bounds and then measure
 * from that string's target. Both use stepLamp for the 5-cent steps.
 */
#include "plugin/editor/QovJuce_Tuner_Modes.h"

#include <array>
#include <cmath>

namespace {

// Notes from A.
enum Note : int { A = 0, Bb = 1, B = 2, C = 3, Db = 4, D = 5, Eb = 6, E = 7, F = 8, Gb = 9, G = 10, Ab = 11 };

// The lamp of a deviation d that runs from 2.5 to 97.5 over lamps 1 to 19.
int stepLamp(float d) { return static_cast<int>((d - 2.5f) / 5.0f + 1.0f); }

// Each string as octave and note, highest first; its target is octave x 1200 + note x 100 - 4800,
// so {3, E} sits at -500 and {1, B} at -3400. Each bounds table has one entry fewer, the lowest
// truncated cents its string takes.
constexpr std::array<TunerString, 7> guitarStrings{{{3, E}, {3, B}, {2, G}, {2, D}, {2, A}, {1, E}, {1, B}}};
constexpr std::array<int, 6> guitarLowest{-749, -1249, -1649, -2149, -2649, -3149};
constexpr std::array<TunerString, 5> bassStrings{{{1, G}, {1, D}, {1, A}, {0, E}, {0, B}}};
constexpr std::array<int, 4> bassLowest{-2849, -3349, -3849, -4349};
constexpr std::array<TunerString, 6> dropDStrings{{{3, E}, {3, B}, {2, G}, {2, D}, {2, A}, {1, D}}};
constexpr std::array<int, 5> dropDLowest{-749, -1249, -1649, -2149, -2749};
constexpr std::array<TunerString, 6> openAStrings{{{3, E}, {3, Db}, {3, A}, {2, E}, {2, A}, {1, E}}};
constexpr std::array<int, 5> openALowest{-649, -1049, -1549, -1949, -2649};
constexpr std::array<TunerString, 6> openGStrings{{{3, D}, {3, B}, {2, G}, {2, D}, {1, G}, {1, D}}};
constexpr std::array<int, 5> openGLowest{-849, -1249, -1649, -2149, -2849};
constexpr std::array<TunerString, 6> openEStrings{{{3, E}, {3, B}, {2, Ab}, {2, E}, {2, B}, {1, E}}};
constexpr std::array<int, 5> openELowest{-749, -1149, -1549, -1949, -2449};
constexpr std::array<TunerString, 6> openDStrings{{{3, D}, {3, A}, {2, Gb}, {2, D}, {2, A}, {1, D}}};
constexpr std::array<int, 5> openDLowest{-949, -1349, -1749, -2149, -2749};
constexpr std::array<TunerString, 6> dadgadStrings{{{3, D}, {3, A}, {2, G}, {2, D}, {2, A}, {1, D}}};
constexpr std::array<int, 5> dadgadLowest{-949, -1249, -1649, -2149, -2749};

}  // namespace

QovJuce_Tuner_Mode_Chromatic::Position QovJuce_Tuner_Mode_Chromatic::positionOf(float shiftedCents) {
  const float value = juce::jlimit(-1.0e6f, 1.0e6f, shiftedCents);
  Position position;
  position.note = static_cast<int>(value / 100.0f) % 12;
  position.octave = static_cast<int>(value / 1200.0f) + 4;
  if (value < 0.0f) {
    position.note -= 1;
    position.octave -= 1;
  }
  if (position.note < 0) position.note += 12;
  return position;
}

int QovJuce_Tuner_Mode_Chromatic::segmentForCents(float cents, int centre) const {
  if (!std::isfinite(cents)) return -1;
  // Adding 50 moves the boundary halfway between notes, so the nearest note is found: 130 cents
  // gives value 180, note 1 in octave 4, whose window edge is 50, so d is 80.
  const Position nearest = positionOf(cents + 50.0f);
  // The lower edge of the nearest note's window: 50 cents below it.
  const float edge = static_cast<float>((nearest.note + 12 * nearest.octave) * 100 - 4850);
  const float d = cents - edge;
  if (d >= 0.0f && d < 2.5f) return 0;
  if (d >= 97.5f && d < 100.0f) return 20;
  if (d >= 47.5f && d < 52.5f) return centre;
  // From d 2.5 the lamps run 1 to 19 in 5-cent steps: d 80 gives 77.5 / 5 + 1, lamp 16; 47.4 gives
  // lamp 9 and 52.5 lamp 11.
  if ((d >= 2.5f && d < 47.5f) || (d >= 52.5f && d < 97.5f)) return stepLamp(d);
  return -1;
}

QovJuce_Tuner_StringMode::QovJuce_Tuner_StringMode(const char* modeName, std::span<const TunerString> modeStrings,
                                                   std::span<const int> lowestCents)
    : name(modeName), strings(modeStrings), lowest(lowestCents) {
  jassert(lowest.size() + 1 == strings.size());
}

int QovJuce_Tuner_StringMode::stringForCents(float cents) const {
  if (!std::isfinite(cents)) return -1;
  const int t = truncatedCents(cents);
  // The bounds fall from string to string, so the first one the pitch reaches is its string: in
  // Guitar, -600 gives string 0 and -800 string 1; below -3149 it is string 6.
  for (std::size_t i = 0; i < lowest.size(); ++i)
    if (t >= lowest[i]) return static_cast<int>(i);
  return static_cast<int>(lowest.size());
}

int QovJuce_Tuner_StringMode::segmentForCents(float cents, int) const {
  const int string = stringForCents(cents);
  if (string < 0) return -1;
  // b is the deviation plus 50, so an in-tune string gives 50 and lamp 10: -490 in Guitar is
  // string 0, target -500, b 60, lamp 12.
  const float b = (cents - static_cast<float>(strings[static_cast<std::size_t>(string)].target())) + 50.0f;
  if (b < 2.5f) return 0;
  if (b >= 97.5f) return 20;
  return stepLamp(b);
}

// The spans point at this file's constant tables, which live for the whole program, so no mode
// outlives its data.
QovJuce_Tuner_Mode_Guitor::QovJuce_Tuner_Mode_Guitor() : QovJuce_Tuner_StringMode("Guitar", guitarStrings, guitarLowest) {}
QovJuce_Tuner_Mode_Bass::QovJuce_Tuner_Mode_Bass() : QovJuce_Tuner_StringMode("Bass", bassStrings, bassLowest) {}
QovJuce_Tuner_Mode_DropD::QovJuce_Tuner_Mode_DropD() : QovJuce_Tuner_StringMode("Drop D", dropDStrings, dropDLowest) {}
QovJuce_Tuner_Mode_OpenA::QovJuce_Tuner_Mode_OpenA() : QovJuce_Tuner_StringMode("Open A", openAStrings, openALowest) {}
QovJuce_Tuner_Mode_OpenG::QovJuce_Tuner_Mode_OpenG() : QovJuce_Tuner_StringMode("Open G", openGStrings, openGLowest) {}
QovJuce_Tuner_Mode_OpenE::QovJuce_Tuner_Mode_OpenE() : QovJuce_Tuner_StringMode("Open E", openEStrings, openELowest) {}
QovJuce_Tuner_Mode_OpenD::QovJuce_Tuner_Mode_OpenD() : QovJuce_Tuner_StringMode("Open D", openDStrings, openDLowest) {}
QovJuce_Tuner_Mode_DADGAD::QovJuce_Tuner_Mode_DADGAD() : QovJuce_Tuner_StringMode("DADGAD", dadgadStrings, dadgadLowest) {}
