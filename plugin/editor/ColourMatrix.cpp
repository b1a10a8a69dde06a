#include "plugin/editor/ColourMatrix.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Rows give red, green and blue out; columns take red, green and blue in.
constexpr float kMatrix[3][3] = {{0.769f, 0.686f, 0.534f}, {0.393f, 0.349f, 0.272f}, {0.189f, 0.168f, 0.131f}};

// A row in exact integers: each coefficient is its 24-bit significand
// scaled to the row's smallest exponent, so the row's sum is
// (m0 R + m1 G + m2 B) / 2^shift with nothing rounded.
struct ExactRow {
  std::array<std::uint32_t, 3> m{};
  int shift = 0;
};

constexpr ExactRow exactRow(const float (&row)[3]) {
  std::array<std::uint32_t, 3> significand{};
  std::array<int, 3> exponent{};
  int smallest = 0;
  for (int c = 0; c < 3; ++c) {
    const auto bits = std::bit_cast<std::uint32_t>(row[c]);
    significand[c] = (bits & 0x7FFFFFu) | 0x800000u;  // positive normal floats
    exponent[c] = static_cast<int>((bits >> 23) & 0xFFu) - 127 - 23;
    smallest = c == 0 || exponent[c] < smallest ? exponent[c] : smallest;
  }
  ExactRow exact;
  for (int c = 0; c < 3; ++c) exact.m[c] = significand[c] << (exponent[c] - smallest);
  exact.shift = -smallest;
  return exact;
}

constexpr ExactRow kRows[3] = {exactRow(kMatrix[0]), exactRow(kMatrix[1]), exactRow(kMatrix[2])};

// Each product m x byte fits 32 bits, and the sum is taken as the sum of
// the products' bytes above the lowest plus the carry out of the lowest, so
// 32-bit lanes give the 64-bit sum's quotient exactly:
// floor(S / 2^s) = floor((sum(p >> 8) + (sum(p & 255) >> 8)) / 2^(s - 8)).
constexpr bool fitsLanes(const ExactRow& row) {
  for (std::uint32_t m : row.m)
    if (std::uint64_t{m} * 255 > 0xFFFFFFFFu || m >= (1u << 25)) return false;
  return row.shift >= 8;
}
static_assert(fitsLanes(kRows[0]) && fitsLanes(kRows[1]) && fitsLanes(kRows[2]));

inline std::uint32_t output(const ExactRow& row, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                            std::uint32_t limit) {
  const std::uint32_t pr = row.m[0] * r, pg = row.m[1] * g, pb = row.m[2] * b;
  const std::uint32_t high = (pr >> 8) + (pg >> 8) + (pb >> 8);
  const std::uint32_t low = (pr & 0xFFu) + (pg & 0xFFu) + (pb & 0xFFu);
  const std::uint32_t value = (high + (low >> 8)) >> (row.shift - 8);
  return value < limit ? value : limit;
}

// JUCE's ARGB pixels as 32-bit words: each component's byte position is
// JUCE's own index for it (blue, green, red, alpha in memory on Linux).
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(juce::PixelARGB) == 4);
constexpr int kShiftA = 8 * juce::PixelARGB::indexA, kShiftR = 8 * juce::PixelARGB::indexR,
              kShiftG = 8 * juce::PixelARGB::indexG, kShiftB = 8 * juce::PixelARGB::indexB;

// Words copied out and back, so the compiler sees no aliasing and the loop
// runs in vector lanes; built for AVX2 as well where the processor has it,
// since the whole editor is tinted at once.
// ThreadSanitizer instruments the clones' resolver, which the loader runs
// before that runtime has started: its build takes the plain version.
#if defined(__SANITIZE_THREAD__)
#define YELT_TINT_CLONES
#else
#define YELT_TINT_CLONES __attribute__((target_clones("avx2", "default")))
#endif

YELT_TINT_CLONES void tintArgbWords(std::uint32_t* words, int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint32_t word = words[i];
    const std::uint32_t a = (word >> kShiftA) & 0xFFu, r = (word >> kShiftR) & 0xFFu, g = (word >> kShiftG) & 0xFFu,
                        b = (word >> kShiftB) & 0xFFu;
    words[i] = a << kShiftA | output(kRows[0], r, g, b, a) << kShiftR | output(kRows[1], r, g, b, a) << kShiftG |
               output(kRows[2], r, g, b, a) << kShiftB;
  }
}

void tintArgbLine(juce::uint8* line, int count) {
  constexpr int kBatch = 256;
  std::uint32_t words[kBatch];
  for (int start = 0; start < count; start += kBatch) {
    const int n = std::min(kBatch, count - start);
    const auto bytes = static_cast<std::size_t>(n) * sizeof(std::uint32_t);
    std::memcpy(words, line + start * 4, bytes);
    tintArgbWords(words, n);
    std::memcpy(line + start * 4, words, bytes);
  }
}

// RGB pixels (3 bytes, or 4 in some images) as opaque words through JUCE's
// accessors.
void tintRgbLine(juce::uint8* line, int pixelStride, int count) {
  constexpr int kBatch = 256;
  std::uint32_t words[kBatch];
  for (int start = 0; start < count; start += kBatch) {
    const int n = std::min(kBatch, count - start);
    juce::uint8* first = line + start * pixelStride;
    for (int i = 0; i < n; ++i) {
      const auto& pixel = *reinterpret_cast<const juce::PixelRGB*>(first + i * pixelStride);
      words[i] = 0xFFu << kShiftA | std::uint32_t{pixel.getRed()} << kShiftR |
                 std::uint32_t{pixel.getGreen()} << kShiftG | std::uint32_t{pixel.getBlue()} << kShiftB;
    }
    tintArgbWords(words, n);
    for (int i = 0; i < n; ++i) {
      const auto byte = [&](int shift) { return static_cast<juce::uint8>(words[i] >> shift); };
      reinterpret_cast<juce::PixelRGB*>(first + i * pixelStride)->setARGB(0xFF, byte(kShiftR), byte(kShiftG), byte(kShiftB));
    }
  }
}

}  // namespace

void applyColourMatrix(juce::Image& image, int width, int height) {
  const auto area = image.getBounds().getIntersection({0, 0, width, height});
  if (area.isEmpty() || image.getFormat() == juce::Image::SingleChannel) return;
  juce::Image::BitmapData pixels(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                 juce::Image::BitmapData::readWrite);
  for (int y = 0; y < area.getHeight(); ++y) {
    juce::uint8* line = pixels.getLinePointer(y);
    if (pixels.pixelFormat == juce::Image::ARGB)  // always 4 bytes a pixel
      tintArgbLine(line, area.getWidth());
    else
      tintRgbLine(line, pixels.pixelStride, area.getWidth());
  }
}
