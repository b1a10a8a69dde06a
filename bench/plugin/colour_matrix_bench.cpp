// The tint of an inactive section against its floor, memcpy of the image's
// bytes, in the same loop: the whole editor with alpha (944 x 672, goal at
// most 10 times the copy), the floor's image without alpha (878 x 212,
// reported) and JUCE's own desaturate of the editor-sized image (reported,
// for scale). The program ends with the ratios and its verdict.
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "bench/support/paired_timing.h"
#include "plugin/editor/ColourMatrix.h"

namespace {

constexpr double kGoal = 10.0;

// An image with varied pixels (premultiplied where it has alpha) and room
// for a copy of all its bytes.
struct Subject {
  Subject(juce::Image::PixelFormat format, int width, int height)
      : image(format, width, height, false, juce::SoftwareImageType()) {
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        data.setPixelColour(x, y, juce::Colour(static_cast<juce::uint8>(x * 7 + y), static_cast<juce::uint8>(x ^ y),
                                               static_cast<juce::uint8>(y * 3), static_cast<juce::uint8>(128 + x % 128)));
    bytes = static_cast<std::size_t>(data.lineStride) * static_cast<std::size_t>(height);
    copy.resize(bytes);
  }
  void copyBytes() {
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    std::memcpy(copy.data(), data.data, bytes);
    benchmark::DoNotOptimize(copy.data());
  }

  juce::Image image;
  std::size_t bytes = 0;
  std::vector<juce::uint8> copy;
};

void TintVsCopy(benchmark::State& state) {
  const bool alpha = state.range(0) != 0;
  Subject subject(alpha ? juce::Image::ARGB : juce::Image::RGB, static_cast<int>(state.range(1)),
                  static_cast<int>(state.range(2)));
  const auto times = bench_support::time_against_floor(
      state, [&] { applyColourMatrix(subject.image, subject.image.getWidth(), subject.image.getHeight()); },
      [&] { subject.copyBytes(); });
  times.set_counters(state, "tint", "memcpy");
}
BENCHMARK(TintVsCopy)->Args({1, 944, 672})->Args({0, 878, 212});

void DesaturateVsCopy(benchmark::State& state) {
  Subject subject(juce::Image::ARGB, 944, 672);
  const auto times = bench_support::time_against_floor(state, [&] { subject.image.desaturate(); },
                                                       [&] { subject.copyBytes(); });
  times.set_counters(state, "desaturate", "memcpy");
}
BENCHMARK(DesaturateVsCopy);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::goal_tally goals;
  std::printf("\n");
  const auto tints = reporter.runs_of("TintVsCopy", "ratio", "counted");
  bool editorMeasured = false;
  for (const auto& run : tints) {
    if (run.args == "1/944/672") {
      std::printf("tint of 944 x 672 with alpha / memcpy of its bytes (goal <= %.0f): %.2f over %.0f pairs\n", kGoal,
                  run["ratio"], run["counted"]);
      goals.measured_over("tint of 944 x 672 within 10 x memcpy", run["counted"], run["ratio"] <= kGoal);
      editorMeasured = true;
    } else {
      std::printf("tint of 878 x 212 without alpha / memcpy of its bytes (reported): %.2f\n", run["ratio"]);
    }
  }
  if (!editorMeasured) goals.miss("run TintVsCopy/1/944/672 for the ratio");
  for (const auto& run : reporter.runs_of("DesaturateVsCopy", "ratio"))
    std::printf("JUCE's desaturate of 944 x 672 / memcpy of its bytes (reported): %.2f\n", run["ratio"]);
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
