// The amplifier section's drawing thread: its queue drops what a newer
// request makes useless but never the head, a failed drawing does not end
// it, it draws nothing when it wakes without requests, and its end joins.
// Then the section itself with the thread kept busy: the panel is
// exchanged and given mouse input meanwhile (run under ThreadSanitizer, and
// under AddressSanitizer a released panel drawn would show).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/editor/AmpThread.h"
#include "plugin/editor/SectionAmp.h"
#include "tests/plugin/editor/section_gestures.h"
#include "tests/plugin/editor/section_panels.h"
#include "tests/plugin/juce_environment.h"

namespace {

using namespace std::chrono_literals;

// Records what it is asked to draw; the first drawing can be held until the
// test lets it go, and chosen drawings throw.
class HeldDrawing : public AmpDrawing {
public:
  void drawRequest(int type) override {
    std::unique_lock<std::mutex> hold(lock);
    drawn.push_back(type);
    changed.notify_all();
    changed.wait(hold, [this] { return !holding; });
    if (drawn.size() == throwAt) throw std::runtime_error("drawing failed");
  }
  void requestDrawn() override {
    const std::lock_guard<std::mutex> hold(lock);
    ++reported;
    changed.notify_all();
  }
  // Waits until n drawings began (at most 5 s).
  bool waitForDrawings(std::size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, 5s, [&] { return drawn.size() >= n; });
  }
  bool waitForReports(int n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, 5s, [&] { return reported >= n; });
  }
  void letGo() {
    const std::lock_guard<std::mutex> hold(lock);
    holding = false;
    changed.notify_all();
  }
  std::vector<int> drawings() {
    const std::lock_guard<std::mutex> hold(lock);
    return drawn;
  }

  std::size_t throwAt = 0;  // 1-based; 0 never
  bool holding = true;

private:
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> drawn;
  int reported = 0;
};

struct QueueCase {
  const char* name;
  int head;
  std::vector<int> queued;    // requested while the head is drawn
  std::vector<int> expected;  // every drawing, in order
};

TEST(AmpThreadQueue, DropsQueuedDuplicatesBehindTheHead) {
  const QueueCase cases[] = {
      {"five control redraws leave one", 0, {1, 1, 1, 1, 1}, {0, 1}},
      {"a full drawing replaces queued ones", 1, {1, 0, 1, 0}, {1, 0}},
      {"a control redraw stays behind a full one", 1, {0, 1, 1}, {1, 0, 1}},
      {"the head is never dropped", 0, {0}, {0, 0}},
      {"other types are ignored", 0, {2, -1, 1}, {0, 1}},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    HeldDrawing drawing;
    AmpThread thread(drawing);
    thread.requestRedraw(c.head);
    ASSERT_TRUE(drawing.waitForDrawings(1));
    for (int type : c.queued) thread.requestRedraw(type);
    drawing.letGo();
    ASSERT_TRUE(drawing.waitForReports(static_cast<int>(c.expected.size())));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(drawing.drawings(), c.expected);
  }
}

TEST(AmpThreadQueue, AFailedDrawingIsReportedAndTheNextIsStillDrawn) {
  HeldDrawing drawing;
  drawing.holding = false;
  drawing.throwAt = 1;
  AmpThread thread(drawing);
  thread.requestRedraw(AmpThread::drawAll);
  ASSERT_TRUE(drawing.waitForReports(1));
  thread.requestRedraw(AmpThread::redrawChanged);
  ASSERT_TRUE(drawing.waitForReports(2));
  EXPECT_EQ(drawing.drawings(), (std::vector<int>{0, 1}));
}

TEST(AmpThreadQueue, WakingWithoutRequestsDrawsNothing) {
  HeldDrawing drawing;
  drawing.holding = false;
  AmpThread thread(drawing);
  std::this_thread::sleep_for(std::chrono::milliseconds(AmpThread::kIdleWaitMs + 200));
  EXPECT_TRUE(drawing.drawings().empty());
}

TEST(AmpThreadQueue, StoppingDropsTheQueueAndJoinsTheDrawingInProgress) {
  HeldDrawing drawing;
  {
    AmpThread thread(drawing);
    thread.requestRedraw(AmpThread::drawAll);
    ASSERT_TRUE(drawing.waitForDrawings(1));
    thread.requestRedraw(AmpThread::redrawChanged);
    std::thread releaser([&drawing] {
      std::this_thread::sleep_for(100ms);
      drawing.letGo();
    });
    releaser.detach();
  }
  // The destructor returned only after the held drawing ended.
  EXPECT_EQ(drawing.drawings(), (std::vector<int>{0}));
}

class AmpSectionBusy : public sectiontest::SectionPanels {};

TEST_F(AmpSectionBusy, ThePanelIsExchangedAndTouchedWhileTheThreadDraws) {
  SectionAmp amp(link);
  editor.setSize(600, 300);
  editor.addAndMakeVisible(amp);
  amp.setBounds(0, 0, 554, 208);
  const juce::Point<int> knob{235, 82};
  for (int round = 0; round < 20; ++round) {
    // A new panel each round whose only other reference the fixture drops:
    // the section's release deletes the old one while the thread may draw.
    TypeUI* panel = panelOf("TestAmp", NetListItem::amplifier);
    parts[1] = panel;
    amp.refreshFromController();
    NetListItem* item = items.back();
    items.pop_back();
    item->release();
    for (int i = 0; i < 10; ++i) amp.requestRedraw(AmpThread::drawAll);
    amp.mouseDown(sectiontest::mouseAt(amp, knob));
    amp.mouseDrag(yelt::test::mouseEventAt(knob.translated(0, -30).toFloat(), sectiontest::kLeft, knob.toFloat(), &amp));
    amp.paramsChanged();
    amp.mouseUp(sectiontest::mouseAt(amp, knob.translated(0, -30)));
  }
  parts[1] = nullptr;
  amp.refreshFromController();
  EXPECT_EQ(amp.getAmpPanel(), nullptr);
}

}  // namespace
