/*
 * Synthesizes plucked notes and measures them. bandLevelDb is a Hann-windowed Goertzel filter.
 * noiseFloorDb takes the median of its levels at probes between multiples of a spacing, and
 * readBand sets both the band level and that floor against a reference. findNotes splits a
 * recording at jumps in 10 ms energy and names each span by its loudest listed frequency.
 */
#include "common/test_signals.h"

#include <algorithm>
#include <cmath>

namespace common {

std::vector<double> pluckedTone(double frequency, double rate, double seconds) {
  std::vector<double> tone(static_cast<std::size_t>(std::max(0.0, rate * seconds)));
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0.0;
    // Harmonic k starts at 0.5/k and decays at 1.5 + 0.8k per second; those amplitudes sum to
    // about 1.36, so the 0.6 below keeps the peak under about 0.82.
    for (int k = 1; k <= 8; ++k) v += (0.5 / k) * std::exp(-t * (1.5 + 0.8 * k)) * std::sin(2 * M_PI * frequency * k * t);
    tone[i] = 0.6 * v;
  }
  return tone;
}

std::vector<double> pluckedPhrase(const std::vector<double>& frequencies, double rate, double noteSeconds) {
  std::vector<double> phrase;
  for (double frequency : frequencies) {
    const std::vector<double> note = pluckedTone(frequency, rate, noteSeconds);
    phrase.insert(phrase.end(), note.begin(), note.end());
  }
  return phrase;
}

double bandLevelDb(const std::vector<double>& signal, double rate, double frequency, std::size_t from, std::size_t to) {
  to = std::min(to, signal.size());
  if (from >= to) return -300.0;
  const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
  const std::size_t n = to - from;
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    const double s0 = window * signal[from + i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // A full-scale sine gives a magnitude of about n/4 after the Hann window's gain of one half, so
  // power n²/16, which reads about -12 dB after dividing by n²; the 1e-30 keeps silence near -300
  // dB instead of minus infinity.
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 10.0 * std::log10(power / (static_cast<double>(n) * static_cast<double>(n)) + 1e-30);
}

double noiseFloorDb(const std::vector<double>& signal, double rate, double spacing, std::size_t from, std::size_t to) {
  constexpr int kProbes = 16;
  std::vector<double> levels;
  for (int k = 0; k < kProbes; ++k) {
    // Probes sit halfway between multiples: spacing 440 gives 220, 660, 1100 and so on, stopping
    // below half the rate.
    const double frequency = (k + 0.5) * spacing;
    if (frequency >= rate / 2.0) break;
    levels.push_back(bandLevelDb(signal, rate, frequency, from, to));
  }
  if (levels.empty()) return -300.0;
  auto middle = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2);
  std::nth_element(levels.begin(), middle, levels.end());
  return *middle;
}

BandReading readBand(const std::vector<double>& signal, double rate, double frequency, double spacing,
                     double referenceDb, std::size_t from, std::size_t to) {
  const double floor = noiseFloorDb(signal, rate, spacing, from, to) - referenceDb;
  const double level = bandLevelDb(signal, rate, frequency, from, to) - referenceDb;
  return {std::max(level, floor), floor};
}

std::vector<NoteSpan> findNotes(const std::vector<double>& signal, double rate, const std::vector<double>& frequencies) {
  // At 48000 Hz a block is 480 frames (10 ms) and the shortest note 9600 frames (0.2 s); a rate
  // under 100 gives no blocks and no notes.
  const auto block = static_cast<std::size_t>(rate / 100.0);
  const auto shortest = static_cast<std::size_t>(rate / 5.0);
  if (block == 0 || frequencies.empty()) return {};
  std::vector<double> levels;  // dB per block
  for (std::size_t at = 0; at + block <= signal.size(); at += block) {
    double sum = 0.0;
    for (std::size_t i = at; i < at + block; ++i) sum += signal[i] * signal[i];
    levels.push_back(10.0 * std::log10(sum / static_cast<double>(block) + 1e-30));
  }
  constexpr double kRise = 6.0, kAudible = -60.0;
  std::vector<std::size_t> onsets;
  for (std::size_t b = 0; b < levels.size(); ++b) {
    // Comparing with the quieter of the two previous blocks lets a rise spread over two blocks
    // still reach 6 dB.
    const double before = b == 0 ? -300.0 : std::min(levels[b - 1], b == 1 ? levels[0] : levels[b - 2]);
    // A rise spread over two blocks counts once.
    const bool recent = !onsets.empty() && b * block - onsets.back() < 5 * block;
    // An onset needs the block above -60 dB and at least five blocks (50 ms) after the previous
    // onset.
    if (levels[b] > kAudible && levels[b] - before >= kRise && !recent) onsets.push_back(b * block);
  }
  std::vector<NoteSpan> notes;
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    const std::size_t from = onsets[i], to = i + 1 < onsets.size() ? onsets[i + 1] : signal.size();
    // Short spans are skipped, which leaves their frames in no note.
    if (to - from < shortest) continue;
    NoteSpan note{from, to, frequencies.front()};
    double loudest = -1e300;
    for (double frequency : frequencies) {
      const double level = bandLevelDb(signal, rate, frequency, from, to);
      if (level > loudest) {
        loudest = level;
        note.frequency = frequency;
      }
    }
    notes.push_back(note);
  }
  return notes;
}

}  // namespace common
