#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/editor/QovJuce_Tuner_ModeRing.h"
#include "plugin/editor/QovJuce_Tuner_Modes.h"

namespace {

TEST(TunerModes, RingRunsThroughTheNineModesBothWays) {
  const QovJuce_Tuner_ModeRing ring;
  const std::vector<std::string> names{"Chromatic", "Guitar", "Bass",   "Drop D", "Open A",
                                       "Open G",    "Open E", "Open D", "DADGAD"};
  const QovJuce_Tuner_ModeLink* link = &ring.first();
  for (const std::string& name : names) {
    EXPECT_EQ(link->mode->getName().toStdString(), name);
    EXPECT_EQ(link->mode->isStringMode(), name != "Chromatic") << name;
    EXPECT_EQ(link->next->previous, link) << name;
    link = link->next;
  }
  EXPECT_EQ(link, &ring.first());
  EXPECT_EQ(ring.first().previous->mode->getName(), "DADGAD");
}

TEST(TunerModes, ChromaticLampsFollowTheDeviationFromTheNearestNote) {
  const QovJuce_Tuner_Mode_Chromatic chromatic;
  struct Case {
    float cents;
    int lamp;
  };
  const Case cases[] = {
      {0.0f, 10},     {2.4f, 10},     {-2.4f, 10},    // in tune within 2.5 cents
      {2.6f, 11},     {-2.6f, 9},     {19.6f, 14},    // 5-cent steps either side
      {47.4f, 19},    {47.6f, 20},    {-47.4f, 1},    {-47.6f, 0},
      {49.9f, 20},    {50.1f, 0},                     // past half a note: the next note's window
      {1200.0f, 10},  {-1200.0f, 10}, {-1190.0f, 12}, {-2905.0f, 9},  // other octaves, below A4 too
      {std::numeric_limits<float>::quiet_NaN(), -1}, {std::numeric_limits<float>::infinity(), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(chromatic.segmentForCents(c.cents, 10), c.lamp) << c.cents;
  // The centre lamp is the caller's.
  EXPECT_EQ(chromatic.segmentForCents(1.0f, 7), 7);
  EXPECT_EQ(chromatic.stringForCents(-2900.0f), 0);
}

TEST(TunerModes, ChromaticNearestNoteCountsOctavesFromA) {
  struct Case {
    float shifted;  // cents + 50
    int note, octave;
  };
  const Case cases[] = {
      {50.0f, 0, 4},      // A4
      {-50.0f, 11, 3},    // G#3
      {-1150.0f, 0, 3},   // A3
      {-250.0f, 9, 3},    // F#3
      {350.0f, 3, 4},     // C, still in the octave of A4
      {-100.0f, 10, 3},   // exactly on G#3's lower edge: counted to G3
  };
  for (const Case& c : cases) {
    const auto position = QovJuce_Tuner_Mode_Chromatic::positionOf(c.shifted);
    EXPECT_EQ(position.note, c.note) << c.shifted;
    EXPECT_EQ(position.octave, c.octave) << c.shifted;
  }
}

// The ranges of pitches (cents truncated toward zero) that each string
// takes, highest string first; the first takes everything above, the last
// everything below.
struct ModeRanges {
  std::unique_ptr<QovJuce_Tuner_StringMode> mode;
  std::vector<int> lowest;  // the bottom of each range but the last
};

std::vector<ModeRanges> allRanges() {
  std::vector<ModeRanges> modes;
  modes.push_back({std::make_unique<QovJuce_Tuner_Mode_Guitor>(), {-749, -1249, -1649, -2149, -2649, -3149}});
  modes.push_back({std::make_unique<QovJuce_Tuner_Mode_Bass>(), {-2849, -3349, -3849, -4349}});
  modes.push_back({std::make_unique<QovJuce_Tuner_Mode_DropD>(), {-749, -1249, -1649, -2149, -2749}});
  modes.push_back({std::make_unique<QovJuce_Tuner_Mode_OpenA>(), {-649, -1049, -1549, -1949, -2649}});
  modes.push_back({std::make_unique<QovJuce_Tuner_Mode_OpenG>(), {-849, -1249, -1649, -2149, -2849}});
  modes.push_back({std::make_unique<QovJuce_Tuner_Mode_OpenE>(), {-749, -1149, -1549, -1949, -2449}});
  modes.push_back({std::make_unique<QovJuce_Tuner_Mode_OpenD>(), {-949, -1349, -1749, -2149, -2749}});
  modes.push_back({std::make_unique<QovJuce_Tuner_Mode_DADGAD>(), {-949, -1249, -1649, -2149, -2749}});
  return modes;
}

TEST(TunerModes, EveryStringRangeEndsWhereTheNextBegins) {
  for (const ModeRanges& m : allRanges()) {
    const std::string name = m.mode->getName().toStdString();
    for (std::size_t i = 0; i < m.lowest.size(); ++i) {
      const int bottom = m.lowest[i];
      const int string = static_cast<int>(i);
      EXPECT_EQ(m.mode->stringForCents(static_cast<float>(bottom)), string) << name << " at " << bottom;
      EXPECT_EQ(m.mode->stringForCents(static_cast<float>(bottom - 1)), string + 1) << name << " at " << bottom - 1;
      // The cents are truncated toward zero, so a fraction below the edge stays.
      EXPECT_EQ(m.mode->stringForCents(static_cast<float>(bottom) - 0.9f), string) << name;
    }
    EXPECT_EQ(m.mode->stringForCents(5000.0f), 0) << name;
    EXPECT_EQ(m.mode->stringForCents(-9000.0f), static_cast<int>(m.lowest.size())) << name;
    EXPECT_EQ(m.mode->stringForCents(std::numeric_limits<float>::quiet_NaN()), -1) << name;
  }
}

TEST(TunerModes, EachStringInTuneLightsTheCentreLamp) {
  for (const ModeRanges& m : allRanges()) {
    const std::string name = m.mode->getName().toStdString();
    const auto strings = m.mode->getStrings();
    ASSERT_EQ(strings.size(), m.lowest.size() + 1) << name;
    for (std::size_t i = 0; i < strings.size(); ++i) {
      const float target = static_cast<float>(strings[i].target());
      EXPECT_EQ(m.mode->stringForCents(target), static_cast<int>(i)) << name << " string " << i;
      EXPECT_EQ(m.mode->segmentForCents(target, 10), 10) << name << " string " << i;
      EXPECT_EQ(m.mode->segmentForCents(target + 2.4f, 10), 10) << name;
      EXPECT_EQ(m.mode->segmentForCents(target - 2.6f, 10), 9) << name;
    }
  }
}

// Cents of a note against A4: octaves counted from A.
float centsOf(int octave, int note) { return static_cast<float>(octave * 1200 + note * 100 - 4800); }

TEST(TunerModes, NeighbouringNotesChooseTheirString) {
  const QovJuce_Tuner_Mode_DropD dropD;
  const QovJuce_Tuner_Mode_Guitor guitar;
  EXPECT_EQ(dropD.stringForCents(centsOf(1, 9)), 4);    // F#2: the A2 string
  EXPECT_EQ(dropD.stringForCents(centsOf(1, 10)), 4);   // G2: the A2 string
  EXPECT_EQ(dropD.stringForCents(centsOf(1, 5)), 5);    // D2: its own
  EXPECT_EQ(guitar.stringForCents(centsOf(1, 5)), 5);   // D2: the E2 string
  EXPECT_EQ(guitar.stringForCents(centsOf(1, 4)), 6);   // C#2: the B1 string
  // Far off the chosen string the fan ends at its edge lamps.
  EXPECT_EQ(guitar.segmentForCents(centsOf(1, 5), 10), 0);    // D2 is 200 cents under E2
  EXPECT_EQ(guitar.segmentForCents(centsOf(3, 10), 10), 20);  // G4 is 300 cents over E4
}

}  // namespace
