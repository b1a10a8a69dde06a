// The floor drawing thread's requests and their queue. A request asks for
// a full re-layout (0), the changed controls of one panel or of all (1), an
// animated move of the view (2), or a cable's highlight on (3) or off (4).
// Posting drops the queued requests that the new one makes useless, but
// never the head, which the thread may be handling: it stays queued until
// the thread has finished it.
//
// Threads: any; one lock guards the queue only.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <juce_graphics/juce_graphics.h>

#include "plugin/editor/FloorHit.h"

struct FloorRequest {
  enum Type : int { layout = 0, controls = 1, animate = 2, highlightOn = 3, highlightOff = 4 };
  int type = layout;
  TypeUI* panel = nullptr;
  juce::Rectangle<int> rect;
  FloorHit hit;
};

class FloorRequestQueue {
public:
  // False for a type outside 0..4 (nothing queued).
  bool post(const FloorRequest& request);
  // A copy of the head, which stays queued until finishHead.
  std::optional<FloorRequest> head() const;
  void finishHead();
  void clear();
  int size() const;

private:
  mutable std::mutex lock;
  std::deque<FloorRequest> requests;
};
