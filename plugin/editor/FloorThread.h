// The effect floor's drawing thread: it lays the patch's chain out as a row
// of panels on one large image, draws the cables between their jacks,
// redraws changed controls, highlights a jack's cable, keeps the view (the
// part of the floor the section shows) and renders it into two buffers of
// the section's size, the shown one and the back one. It answers each
// request by posting the floor's repaint message to the controller.
//
// Threads: requests come from the message thread (postRequest), which also
// moves the view, renders it, hit-tests and paints. Locks, in the order
// they may be taken: the view lock (the buffers), then the image lock (the
// floor image and the cables), then the panel lock (panels' geometry and
// controls: the thread around each panel's drawing, the section around each
// mouse input to a control), then the geometry and chain locks (short,
// nothing taken under them). The chain view is shared: readers keep theirs
// alive while a new layout replaces it. The patch is read (command 10)
// with no lock held. Stopped by signalling and joining.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include "plugin/core/controller/EditorControllerLink.h"
#include "plugin/core/patch/FxChain.h"
#include "plugin/editor/FloorGeometry.h"
#include "plugin/editor/FloorRequestQueue.h"
#include "plugin/editor/ShieldImg.h"

class TypeUI;

struct FloorCable {
  std::vector<CableSegment> segments;
  int sourcePosition = 0, sourcePin = 0;
  int destinationNode = 0, destinationPin = 0;
  bool highlighted = false;
};

class FloorThread : public juce::Thread {
public:
  explicit FloorThread(EditorControllerLink& controller);
  ~FloorThread() override;

  // The section's size and stored-patch state, as the thread reads them.
  void setSectionSize(int width, int height);
  juce::Point<int> getSectionSize() const { return {sectionWidth.load(), sectionHeight.load()}; }
  void setInactive(bool inactive) { sectionInactive.store(inactive); }

  void postRequest(const FloorRequest& request);
  // Every posted request handled.
  bool isIdle() const { return queue.size() == 0; }
  // The view into the back buffer, which then becomes the shown one.
  void renderView();
  // The section's resize: views fitted to its aspect, new buffers, render.
  void sectionResized(int width, int height);
  // Draws the shown buffer at (0, 0); nothing before the first render.
  void paintView(juce::Graphics& g);
  int getShownBuffer() const { return shownBuffer.load(); }
  // A copy of the shown buffer (null before the first render).
  juce::Image shownImage();

  juce::Point<int> viewToImage(juce::Point<int> sectionPoint) const;
  void hitTestImage(int x, int y, FloorHit& hit) const;
  int insertIndexAt(int sectionX) const;
  void setViewPosition(int x, int y);
  void magnify(int direction);
  void centreViewOn(int cx, int cy, bool enlarge, bool animate);
  void centreOnPanel(TypeUI* panel);

  std::shared_ptr<FxChain> getChain() const;
  juce::Rectangle<int> getView() const;
  juce::Rectangle<int> getFloorRect() const;
  int getY0() const;
  // A copy of the floor image (null before the first layout).
  juce::Image floorImageCopy();
  // Held around each mouse input to a panel's control.
  std::recursive_mutex& panelLock() { return panels; }

  void run() override;

private:
  void handle(const FloorRequest& request);
  void redrawFloor();
  void redrawControls(TypeUI* panel);
  void animate(juce::Rectangle<int> target);
  void highlight(const FloorHit& hit, bool on);
  void repaintSection();
  void setView(juce::Rectangle<int> view);
  juce::Point<int> floorSize() const;
  // Under the image lock.
  void drawLayout(FxChain& chain, floorgeometry::FloorSize size);
  void buildCables(FxChain& chain, int floorWidth);

  EditorControllerLink& controller;
  std::atomic<int> sectionWidth{floorgeometry::kSectionWidth}, sectionHeight{floorgeometry::kSectionHeight};
  std::atomic<bool> sectionInactive{false};
  FloorRequestQueue queue;

  std::mutex imageLock;
  juce::Image floorImage;
  std::vector<FloorCable> cables;
  bool inactiveAtLayout = false;

  // Recursive: a control may run a modal window under it, whose loop
  // delivers the floor's messages on the same thread.
  mutable std::recursive_mutex panels;

  mutable std::mutex geometryLock;
  juce::Rectangle<int> view, savedView, floorRect, contentRect;

  mutable std::mutex chainLock;
  std::shared_ptr<FxChain> chain;

  std::mutex viewLock;
  juce::Image viewBuffers[2];
  std::atomic<int> shownBuffer{-1};

  juce::Image backgroundTile, ampLinkBackImage, ampLinkFrontImage;
};
