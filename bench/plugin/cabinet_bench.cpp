// The cabinet section's repaint after a microphone move (the view rebuilt:
// the room picture's shown part scaled into the section, the microphone
// panel drawn over it, the view copied out) against its floor, one scaled
// draw of the 912 x 383 room picture into a 383 x 161 image, in the same
// loop. This runs on the message thread at every drag event of the
// microphone. Goal: at most 2 times the plain draw. The microphone is a
// panel of 30 x 60 with an alpha channel, described and drawn here.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/paired_timing.h"
#include "bench/support/ratio_goal.h"
#include "plugin/core/controller/InstContMesBase.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/graph/TypeResources.h"
#include "plugin/core/panels/TypeUIFactory.h"
#include "plugin/core/panels/TypeUIMic.h"
#include "plugin/editor/EditorArtwork.h"
#include "plugin/editor/EditorPointer.h"
#include "plugin/editor/SectionCabi.h"

namespace {

constexpr double kGoal = 2.0;

class MicResources : public TypeResources {
public:
  MicResources() : back(juce::Image::ARGB, 30, 60, true) {
    juce::Graphics g(back);
    g.setColour(juce::Colour(0xe0404850));
    g.fillRoundedRectangle(back.getBounds().toFloat(), 6.0f);
  }
  std::optional<std::string> readTypeDescription(const std::string&) override {
    return "<EfxType><Total><BkgdImg><Img>Back</Img></BkgdImg></Total></EfxType>";
  }
  void referenceTypeImages(const std::string&) override {}
  void releaseTypeImages(const std::string&) override {}
  juce::Image loadTypeImage(const std::string&, const std::string& name) override { return name == "Back" ? back : juce::Image(); }

private:
  juce::Image back;
};

// The pointer over the section's middle, as during a microphone drag. JUCE's
// own answer asks the display, which blocks the thread at every move (and
// every pair, counted from the move before it, would be left out).
class PointerOverSection : public PointerSource {
public:
  explicit PointerOverSection(juce::Component& section) : section(section) {}
  juce::Point<float> screenPosition() override { return section.localPointToGlobal(section.getLocalBounds().getCentre()).toFloat(); }
  bool reallyContains(juce::Component& component, juce::Point<int> local) override { return component.contains(local); }

private:
  juce::Component& section;
};

// Command 7 hands out the microphone; messages are dropped.
class MicController : public EditorControllerLink {
public:
  int dispatchCommand(int command, int a, int, int, void* data) override {
    if (command != InstCommand::getAmpModelTypeUI) return InstCommand::kFailure;
    *static_cast<TypeUI**>(data) = a == 4 ? mic : nullptr;
    return a == 4 ? InstCommand::kSuccess : InstCommand::kFailure;
  }
  void sendInstContMes(InstContMesBase* message) override { const juce::Message::Ptr dropped(message); }
  void setEditorOpen(bool) override {}
  void setTunerPageShown(bool) override {}
  TypeUI* mic = nullptr;
};

void RepaintVsScaledDraw(benchmark::State& state) {
  MicResources resources;
  setProcessTypeResources(&resources);
  TypeUIFactory::install();
  auto* item = new TypeLib("BenchMic", nullptr, true, false);
  item->kind = NetListItem::microphone;
  item->addRef();
  MicController controller;
  controller.mic = static_cast<TypeUI*>(item->createTypeUI());
  {
    SectionCabi section(controller);
    section.setBounds(0, 0, 383, 161);
    PointerOverSection pointer(section);
    EditorPointer::setSource(&pointer);
    section.refreshFromController();
    juce::Image screen(juce::Image::RGB, 383, 161, true);
    juce::Graphics onScreen(screen);
    const juce::Image room = EditorArtwork::image(SectionCabi::kEmptyCabinetPicture);
    juce::Image plain(juce::Image::RGB, 383, 161, true);
    juce::Graphics onPlain(plain);
    int x = 100;
    const auto times = bench_support::time_against_floor(
        state, [&] { section.paint(onScreen); }, [&] { onPlain.drawImage(room, 0, 0, 383, 161, 0, 0, 912, 383); },
        [&] {
          // The microphone moved: the section sees it at its next refresh.
          x = x == 100 ? 140 : 100;
          controller.mic->setPosition(x, 101);
          section.refreshFromController();
        });
    times.set_counters(state, "repaint", "scaled_draw");
    EditorPointer::setSource(nullptr);
    benchmark::DoNotOptimize(screen.getPixelAt(1, 1));
  }
  item->release();
  setProcessTypeResources(nullptr);
}
BENCHMARK(RepaintVsScaledDraw);

}  // namespace

int main(int argc, char** argv) {
  const juce::ScopedJuceInitialiser_GUI juce;
  return bench_support::run_for_ratio_goal(argc, argv, "RepaintVsScaledDraw",
                                           "cabinet repaint after a microphone move / scaled draw of the room picture",
                                           "cabinet repaint within 2 x the scaled draw", kGoal);
}
