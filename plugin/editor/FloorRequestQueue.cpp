/*
 * Lock-guarded deque of floor requests. Any thread posts; the drawing thread reads head, handles
 * the request and only then calls finishHead. Posting prunes queued entries that the new request
 * supersedes.
 */
#include "plugin/editor/FloorRequestQueue.h"

#include <algorithm>

bool FloorRequestQueue::post(const FloorRequest& request) {
  if (request.type < FloorRequest::layout || request.type > FloorRequest::highlightOff) return false;
  std::lock_guard<std::mutex> guard(lock);
  const auto useless = [&request](const FloorRequest& queued) {
    switch (request.type) {
      // A layout removes every queued layout, controls and animate request; controls removes only
      // controls for the same panel, where null matches null; animate removes earlier animates;
      // highlights remove nothing.
      case FloorRequest::layout: return queued.type <= FloorRequest::animate;
      case FloorRequest::controls: return queued.type == FloorRequest::controls && queued.panel == request.panel;
      case FloorRequest::animate: return queued.type == FloorRequest::animate;
      default: return false;
    }
  };
  // Pruning starts at index 1, so the head survives even when superseded.
  if (requests.size() > 1)
    requests.erase(std::remove_if(requests.begin() + 1, requests.end(), useless), requests.end());
  requests.push_back(request);
  return true;
}

std::optional<FloorRequest> FloorRequestQueue::head() const {
  std::lock_guard<std::mutex> guard(lock);
  if (requests.empty()) return std::nullopt;
  return requests.front();
}

void FloorRequestQueue::finishHead() {
  std::lock_guard<std::mutex> guard(lock);
  if (!requests.empty()) requests.pop_front();
}

void FloorRequestQueue::clear() {
  std::lock_guard<std::mutex> guard(lock);
  requests.clear();
}

int FloorRequestQueue::size() const {
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<int>(requests.size());
}
