// The floor under load: requests posted from one thread while the test's
// own thread, standing for the message thread, hit-tests, resizes, moves
// the view, paints and changes the chain the next layout reads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugin/editor/FloorThread.h"
#include "tests/plugin/editor/floor_test_support.h"
#include "tests/plugin/juce_environment.h"

namespace {

using namespace floortest;

// The same effect fixture without FloorThreadTest's preset chain, so the test picks its own
// chains.
class FloorStress : public FloorPanels {
protected:
  FloorController floorController;
};

TEST_F(FloorStress, PostsHitTestsResizesAndChainChangesRunTogether) {
  TypeLib* a = effect("Octave");
  TypeLib* b = effect("Octave");
  TypeLib* c = effect("TestAllParams");
  // Three chains of different lengths, one of them empty, so the layouts read from the changing
  // chain go from two entries to three to none.
  const std::vector<std::vector<FloorController::Entry>> chains = {
      {{a, routedTo(2)}, {b, routedTo(101)}},
      {{b, routedTo(3)}, {c, routedTo(3)}, {a, routedTo(101)}},
      {},
  };
  floorController.setChain(chains[0], {1, 0, 0});
  FloorThread thread(floorController);
  thread.sectionResized(878, 212);

  std::atomic<bool> done{false};
  // The request kind and the hit fields cycle with the counter, so every kind is posted many times
  // with shifting positions and jacks.
  std::thread poster([&] {
    for (int i = 0; !done.load(); ++i) {
      FloorHit hit;
      hit.chainPosition = i % 3;
      hit.jackDirection = 1 + i % 2;
      thread.postRequest({i % 5, nullptr, juce::Rectangle<int>(i % 400, 0, 900, 220), hit});
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  juce::Image canvas(juce::Image::RGB, 878, 212, true);
  for (int i = 0; i < 400; ++i) {
    // Every 40 iterations the next chain in the list is installed, marked as changed, so the
    // layouts running at that moment read a new chain.
    if (i % 40 == 0) floorController.setChain(chains[static_cast<size_t>(i / 40) % chains.size()], {1, 0, 0}, true);
    FloorHit hit;
    const juce::Point<int> at = thread.viewToImage({(i * 37) % 878, (i * 11) % 212});
    thread.hitTestImage(at.x, at.y, hit);
    thread.insertIndexAt((i * 13) % 878);
    // Every 50 iterations the section switches between the narrow width of 561 and the full width
    // of 878.
    if (i % 50 == 0) thread.sectionResized(i % 100 == 0 ? 561 : 878, 212);
    if (i % 7 == 0) thread.magnify(i % 2 ? 1 : -1);
    if (i % 5 == 0) thread.setViewPosition(i, i % 30);
    if (std::shared_ptr<FxChain> chain = thread.getChain()) {
      // No chain that is read can have more entries than the longest chain given, three.
      EXPECT_LE(chain->size(), 3);
    }
    juce::Graphics g(canvas);
    thread.paintView(g);
  }
  done = true;
  poster.join();
  // After the poster has stopped, one more layout shows that the drawing thread still answers.
  thread.postRequest({FloorRequest::layout, nullptr, {}, {}});
  const int before = floorController.repaints();
  EXPECT_TRUE(floorController.waitForRepaints(before + 1));
}

}  // namespace
