/*
 * Runs the amplifier section's drawing loop. Requests go into a deque under queueLock, and run
 * draws the head. The head is popped only after requestDrawn, so it stays queued while it is
 * drawn.
 */
#include "plugin/editor/AmpThread.h"

#include <algorithm>
#include <exception>

#include "plugin/core/foundation/YException.h"

AmpThread::AmpThread(AmpDrawing& drawing) : juce::Thread("QOV Amp Section Drawing Thread"), section(drawing) {
  startThread();
}

AmpThread::~AmpThread() {
  {
    const std::lock_guard<std::mutex> hold(queueLock);
    // Clearing first stops the loop after the request in progress.
    queue.clear();
  }
  signalThreadShouldExit();
  notify();
  // Joined, never killed: a drawing ends in bounded time.
  waitForThreadToExit(-1);
}

void AmpThread::requestRedraw(int type) {
  if (type != drawAll && type != redrawChanged) return;
  {
    const std::lock_guard<std::mutex> hold(queueLock);
    // The head stays: it may be the request being drawn.
    const auto dropped = [type](int queued) { return type == drawAll || queued == redrawChanged; };
    if (!queue.empty()) queue.erase(std::remove_if(queue.begin() + 1, queue.end(), dropped), queue.end());
    queue.push_back(type);
  }
  notify();
}

int AmpThread::head() {
  const std::lock_guard<std::mutex> hold(queueLock);
  return queue.empty() ? -1 : queue.front();
}

void AmpThread::popHead() {
  const std::lock_guard<std::mutex> hold(queueLock);
  // The queue may already be empty if the destructor cleared it during a drawing.
  if (!queue.empty()) queue.pop_front();
}

void AmpThread::run() {
  while (!threadShouldExit()) {
    // A notify ends this wait early; otherwise the queue is checked every kIdleWaitMs.
    wait(kIdleWaitMs);
    for (int type = head(); type >= 0 && !threadShouldExit(); type = head()) {
      // A failed drawing is logged; the section keeps being drawn.
      try {
        section.drawRequest(type);
      } catch (const std::exception& error) {
        YException(juce::String("Amp section drawing failed: ") + error.what());
      } catch (...) {
        YException("Amp section drawing failed.");
      }
      section.requestDrawn();
      popHead();
    }
  }
}
