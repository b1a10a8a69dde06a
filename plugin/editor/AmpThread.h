// The amplifier section's drawing thread ("QOV Amp Section Drawing Thread"):
// it draws the amplifier's panel into the section's off-screen image, so
// that redrawing many controls never blocks the message thread. Requests
// are 0 (draw the whole panel) and 1 (redraw the changed controls); a new
// request drops the queued ones it makes useless, never the head, which may
// be in progress. After each request the target is told (the section posts
// its repaint). It wakes on a request or every 1024 ms.
//
// Threads: requestRedraw from any thread; the target's drawRequest and
// requestDrawn on this thread. The queue has its own lock, taken only
// briefly and never while drawing. Stopped in the destructor by signalling
// and joining (never killed).
#pragma once

#include <deque>
#include <mutex>

#include <juce_core/juce_core.h>

// What the thread draws for.
class AmpDrawing {
public:
  virtual ~AmpDrawing() = default;
  // Draws one request (under the drawer's own lock).
  virtual void drawRequest(int type) = 0;
  // After each request, drawn or failed.
  virtual void requestDrawn() = 0;
};

class AmpThread : public juce::Thread {
public:
  enum Request : int { drawAll = 0, redrawChanged = 1 };
  static constexpr int kIdleWaitMs = 1024;

  // Starts at once.
  explicit AmpThread(AmpDrawing& section);
  ~AmpThread() override;

  // Other types are ignored.
  void requestRedraw(int type);
  void run() override;

private:
  // The head, or -1 with an empty queue.
  int head();
  void popHead();

  AmpDrawing& section;
  std::mutex queueLock;
  std::deque<int> queue;
};
