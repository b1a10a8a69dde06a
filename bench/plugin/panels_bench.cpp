// Redrawing one changed knob of a panel of 20 knobs against drawing the
// whole panel and against a plain copy of the knob's rectangle of pixels
// (the floor of that redraw: every pixel of the rectangle written once).
// The panel is the all-kinds test module's item, bound to its module, with
// a description and pictures made here: an opaque background and knobs of
// 49 frames with an alpha channel, drawn into an opaque off-screen image as
// a section's is (the redraw into the image, the full draw through a
// graphics context on it). RedrawVsFull reports the three costs from one run; the
// program ends with the ratios against their goals: the redraw costs at most
// 0.2 times the full draw and 3 times the copy.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "plugin/core/graph/DspLoader.h"
#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/graph/TypeResources.h"
#include "plugin/core/panels/TypeUI.h"
#include "plugin/core/panels/TypeUIFactory.h"

namespace {

constexpr int kControls = 20;
constexpr int kKnob = 64;
constexpr int kFrames = 49;
constexpr int kFirstParam = 11;  // parameters of 300 steps without notifications

// The module in a folder of its own, and the loader.
class Module {
public:
  Module() {
    char pattern[] = "/tmp/yelt-panels-bench-XXXXXX";
    folder = mkdtemp(pattern);
    std::filesystem::copy_file(std::filesystem::path(YELT_TEST_MODULES_DIR) / "TestAllParams.so", folder / "TestAllParams.so");
    loader = std::make_unique<DspLoader>(folder);
    loader->waitForScan();
    setProcessDspLoader(loader.get());
  }
  ~Module() {
    setProcessDspLoader(nullptr);
    loader.reset();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  std::unique_ptr<DspLoader> loader;
};

// Twenty knobs in rows of five over a 400 x 300 background.
class BenchResources : public TypeResources {
public:
  BenchResources() {
    background = juce::Image(juce::Image::RGB, 400, 300, false);
    background.clear(background.getBounds(), juce::Colour(30, 40, 60));
    for (int f = 0; f < kFrames; ++f) {
      juce::Image frame(juce::Image::ARGB, kKnob, kKnob, true);
      juce::Graphics g(frame);
      g.setColour(juce::Colour(static_cast<juce::uint8>(f * 5), 120, 200));
      g.fillEllipse(frame.getBounds().toFloat());
      frames.push_back(frame);
    }
    std::string controls;
    for (int i = 0; i < kControls; ++i) {
      controls += "<Ctrl index=\"" + std::to_string(i) + "\" prm=\"" + std::to_string(kFirstParam + i) +
                  "\"><Type>Knob</Type><Img>K</Img><PosX>" + std::to_string(10 + (i % 5) * 78) + "</PosX><PosY>" +
                  std::to_string(10 + (i / 5) * 72) + "</PosY><Width>64</Width><Height>64</Height></Ctrl>";
    }
    description = "<EfxType><Total><BkgdImg><Img>Back</Img></BkgdImg></Total><Ctrls>" + controls + "</Ctrls></EfxType>";
  }
  std::optional<std::string> readTypeDescription(const std::string&) override { return description; }
  void referenceTypeImages(const std::string&) override {}
  void releaseTypeImages(const std::string&) override {}
  juce::Image loadTypeImage(const std::string&, const std::string& name) override {
    if (name == "Back") return background;
    if (name.size() == 3 && name[0] == 'K') return frames[static_cast<size_t>(std::stoi(name.substr(1)))];
    return {};
  }

private:
  std::string description;
  juce::Image background;
  std::vector<juce::Image> frames;
};

class Panel {
public:
  Panel() : canvas(juce::Image::RGB, 400, 300, true), g(canvas) {
    setProcessTypeResources(&resources);
    TypeUIFactory::install();
    item = std::make_unique<TypeLib>("TestAllParams", nullptr, true, true);
    panel = static_cast<TypeUI*>(item->createTypeUI());
    panel->drawAll(g);
  }
  ~Panel() {
    item.reset();
    setProcessTypeResources(nullptr);
  }
  // The changed knob moves between two frames.
  void changeKnob() {
    CtrlBase& knob = *panel->getControl(7);
    knob.setValue(knob.getValue() == 30 ? 200 : 30);
  }
  // What a redraw writes at the least: the knob's rectangle from a source.
  void copyRectangle() {
    const juce::Rectangle<int> r = panel->getControl(7)->getBounds();
    juce::Image::BitmapData from(source, r.getX(), r.getY(), r.getWidth(), r.getHeight(), juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to(canvas, r.getX(), r.getY(), r.getWidth(), r.getHeight(), juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < r.getHeight(); ++y)
      std::memcpy(to.getLinePointer(y), from.getLinePointer(y), static_cast<size_t>(r.getWidth() * to.pixelStride));
  }

  BenchResources resources;
  std::unique_ptr<TypeLib> item;
  TypeUI* panel = nullptr;
  juce::Image canvas;
  juce::Image source{juce::Image::RGB, 400, 300, true};
  juce::Graphics g;
};

Module& module() {
  static Module shared;
  return shared;
}

void RedrawVsFull(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  module();
  Panel panel;
  Clock::duration redraw{}, full{}, copy{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    panel.changeKnob();
    panel.panel->redrawChangedControls(panel.canvas);
    const auto t1 = Clock::now();
    panel.panel->drawAll(panel.g);
    const auto t2 = Clock::now();
    panel.copyRectangle();
    const auto t3 = Clock::now();
    redraw += t1 - t0;
    full += t2 - t1;
    copy += t3 - t2;
    benchmark::DoNotOptimize(panel.canvas.getPixelAt(1, 1));
  }
  const double n = static_cast<double>(state.iterations());
  const auto ns = [n](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / n; };
  state.counters["redraw_ns"] = ns(redraw);
  state.counters["full_ns"] = ns(full);
  state.counters["copy_ns"] = ns(copy);
  state.counters["vs_full"] = ns(redraw) / ns(full);
  state.counters["vs_copy"] = ns(redraw) / ns(copy);
}

}  // namespace

BENCHMARK(RedrawVsFull);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::goal_tally goals;
  const auto runs = reporter.runs_of("RedrawVsFull", "vs_full", "vs_copy");
  if (runs.empty()) {
    goals.miss("run RedrawVsFull for the ratios");
  } else {
    const double vsFull = runs.back()["vs_full"], vsCopy = runs.back()["vs_copy"];
    std::printf("\nredraw of one knob / full draw of 20 controls (goal <= 0.2): %.3f\n", vsFull);
    std::printf("redraw of one knob / copy of its rectangle (goal <= 3): %.2f\n", vsCopy);
    goals.measured("redraw vs full draw", vsFull <= 0.2);
    goals.measured("redraw vs copy", vsCopy <= 3.0);
  }
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
