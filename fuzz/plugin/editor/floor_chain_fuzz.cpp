// The floor laid out from an arbitrary chain view, as patch records can
// carry it: per panel its jack span, joined mark, jacks and the routing of
// two outputs (nodes, pins and flags of any value), and the chain input's
// routing. The floor's size, every cable's segments and the view moves for
// that floor must come out without a crash, an endless loop or a segment
// between rows that have no cable set.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/editor/FloorGeometry.h"

namespace {

namespace fg = floorgeometry;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::int8_t signedByte() { return static_cast<std::int8_t>(byte()); }
  int word() { return byte() | byte() << 8; }
  std::int32_t node() {
    // Mostly small, sometimes the output or anything.
    const std::uint8_t kind = byte();
    if (kind < 200) return kind % 8;
    if (kind < 230) return fg::kOutputNode;
    return static_cast<std::int32_t>(word() << 16 | word());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const int count = in.byte() % 12;
  fg::Routing input{in.node(), in.signedByte(), in.byte() & 1};
  std::vector<fg::CablePanel> panels;
  std::vector<int> spans, gaps;
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    fg::CablePanel panel;
    const int span = in.word() % 4096;
    const bool joined = in.byte() & 1;
    const int inputs = in.byte() % 5, outputs = in.byte() % 5;
    for (int j = 0; j < inputs; ++j) panel.inputJackX.push_back(in.signedByte() * 4);
    for (int j = 0; j < outputs; ++j) panel.outputJackX.push_back(in.byte() * 4);
    panel.numOutputs = outputs;
    for (int j = 0; j < 2; ++j) {
      panel.node[j] = in.node();
      panel.pin[j] = in.signedByte();
      panel.flag[j] = in.byte() & 1;
    }
    spans.push_back(span);
    gaps.push_back(joined ? fg::kJoinedGap : fg::kGap);
    sum += span + gaps.back();
    panels.push_back(std::move(panel));
  }
  const fg::FloorSize floor = fg::floorSize(sum);
  int x = floor.margin;
  for (size_t i = 0; i < panels.size(); ++i) {
    panels[i].x = x - (panels[i].inputJackX.empty() ? 0 : panels[i].inputJackX.front());
    x += spans[i] + gaps[i];
  }
  fuzz_support::reached();
  for (const fg::CablePlan& cable : fg::planCables(panels, input, floor.width))
    for (const fg::SegmentPlan& segment : cable.segments)
      if (!fg::isCableSet(segment.fromRow, segment.toRow)) std::abort();

  const juce::Point<int> section{in.word() % 2000, in.word() % 600};
  const juce::Point<int> floorPoint{floor.width, floor.height};
  juce::Rectangle<int> view(in.word(), in.word(), in.word() % 8000, in.word() % 3000);
  view = fg::provisionalView(view, in.word(), in.word(), floor, section);
  view = fg::firstView(floor, section);
  for (int step = 0; step < 8; ++step) {
    const std::uint8_t move = in.byte();
    switch (move % 5) {
      case 0: view = fg::magnifiedView(view, (move & 8) ? 1 : -1, section, floorPoint); break;
      case 1: view = fg::centredView(view, in.word(), in.word(), move & 8, section, floorPoint); break;
      case 2: view = fg::fittedView(view, section, floorPoint); break;
      case 3: view = fg::positionedView(view, in.word() - 30000, in.word() - 30000, floorPoint); break;
      default: view = fg::panelView({in.word(), in.word(), in.word() % 5000, in.word() % 5000}, section, floorPoint); break;
    }
    fg::viewToImage(view, {in.word() % 2000, in.word() % 600}, section, floor.y0);
  }
  fg::animationSteps(view, fg::firstView(floor, section));
  return 0;
}
