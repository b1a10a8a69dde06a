// The floor's view rendered into an 878 x 212 buffer (black, the tile, the
// content band scaled at medium quality) against the floor of that work:
// one scaled draw of the same part of the floor image into the buffer at
// the same quality. Floors 2634 and 6000 wide, magnifications 1, 2 and 3
// (views 878 x 212 times that). Goal: at most twice the plain draw; the
// program ends with the verdict.
#include <chrono>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "plugin/editor/FloorRender.h"

namespace {

// Builds the band 668 high on a transparent ARGB image and repeats one green rectangle and one red
// 6 px line every 453 px, so both floor widths get the same content density.
juce::Image floorImage(int width) {
  juce::Image image(juce::Image::ARGB, width, 668, true);
  juce::Graphics g(image);
  // For width 2634, x takes 0, 453, ... 2265, which is six repeats; near the right edge the shapes
  // are clipped by the image.
  for (int x = 0; x < width; x += 453) {
    g.setColour(juce::Colour(0xff43bf77));
    g.fillRect(x + 100, 173, 240, 160);
    g.setColour(juce::Colour(0xffc02818));
    g.drawLine(static_cast<float>(x + 340), 233.0f, static_cast<float>(x + 553), 233.0f, 6.0f);
  }
  return image;
}

// An opaque tile 2333 x 343 holding a vertical gradient that runs from its top row to its bottom
// row.
juce::Image tile() {
  juce::Image image(juce::Image::RGB, 2333, 343, true);
  juce::Graphics g(image);
  g.setGradientFill(juce::ColourGradient(juce::Colour(0xff30343a), 0, 0, juce::Colour(0xff1a1c20), 0, 343, false));
  g.fillAll();
  return image;
}

void RenderVsPlainDraw(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int floorWidth = static_cast<int>(state.range(0)), magnification = static_cast<int>(state.range(1));
  // Height keeps the view's 878:212 aspect. For 2634: 636 high and y0 = (636 - 668) * 74 / 212 =
  // -11, truncated toward zero. For 6000: 1448 high and y0 = 272.
  const int floorHeight = floorWidth * 212 / 878, y0 = (floorHeight - 668) * 74 / 212;
  const juce::Image band = floorImage(floorWidth), background = tile();
  juce::Image buffer(juce::Image::RGB, 878, 212, true);
  // The view starts a third of the way across and 100 px below the band's top. At magnification 2
  // it covers 1756 x 424, which is drawn into the fixed 878 x 212 buffer.
  const juce::Rectangle<int> view(floorWidth / 3, y0 + 100, 878 * magnification, 212 * magnification);
  const juce::Rectangle<int> floor(0, 0, floorWidth, floorHeight);
  const float s = 1.0f / static_cast<float>(magnification);
  // Totals across all iterations; they are divided by the iteration count after the loop.
  Clock::duration render{}, plain{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    renderFloorView(buffer, view, floor, y0, band, background, false);
    const auto t1 = Clock::now();
    {
      juce::Graphics g(buffer);
      g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
      // Maps band pixel (x, y) to ((x - view.x) * s, (y + y0 - view.y) * s), which places the band
      // at y0 in floor coordinates, the same placement passed to renderFloorView.
      g.drawImageTransformed(band, juce::AffineTransform::translation(static_cast<float>(-view.getX()),
                                                                      static_cast<float>(y0 - view.getY()))
                                       .scaled(s));
    }
    const auto t2 = Clock::now();
    render += t1 - t0;
    plain += t2 - t1;
    // Reading a pixel keeps the buffer's writes observable, so neither draw is optimised away.
    benchmark::DoNotOptimize(buffer.getPixelAt(400, 100));
  }
  const double n = static_cast<double>(state.iterations());
  const auto us = [n](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / n; };
  state.counters["render_us"] = us(render);
  state.counters["plain_us"] = us(plain);
  // Both averages share the same n, so this ratio equals render / plain over the whole run.
  state.counters["ratio"] = us(render) / us(plain);
}

}  // namespace

// The product of two widths and three magnifications gives six cases, the count main checks for.
BENCHMARK(RenderVsPlainDraw)->ArgsProduct({{2634, 6000}, {1, 2, 3}})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // Keeps JUCE's GUI subsystem initialised for the whole run, around every image and graphics
  // call.
  juce::ScopedJuceInitialiser_GUI juce;
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::goal_tally goals;
  const auto runs = reporter.runs_of("RenderVsPlainDraw", "ratio");
  if (runs.size() != 6) goals.miss("run RenderVsPlainDraw over its six cases");
  for (const auto& run : runs) {
    std::printf("floor/magnification %s: view %.0f us, plain draw %.0f us, ratio %.2f (goal <= 2)\n", run.args.c_str(),
                run["render_us"], run["plain_us"], run["ratio"]);
    // A case passes when the view costs at most twice the plain draw.
    goals.measured("render " + run.args + " vs plain draw", run["ratio"] <= 2.0);
  }
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
