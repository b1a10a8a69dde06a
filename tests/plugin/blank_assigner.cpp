#include "tests/plugin/blank_assigner.h"

#include <algorithm>

#include "plugin/core/patch/BlankAssignments.h"

void BlankAssigner::saveAssignments(std::vector<std::uint8_t>& block) { BlankAssignments::writeBlock(block); }

bool BlankAssigner::loadAssignments(const std::uint8_t*, std::size_t) { return true; }

void BlankAssigner::onControlEvent(const ControlEvent& event, ControlSource source) {
  std::lock_guard<std::mutex> guard(recordLock);
  // The slot is the running count modulo 256, so the 257th event (received 256) overwrites slot 0.
  recorded[static_cast<std::size_t>(received) % kRecordedEvents] = {event, source};
  ++received;
}

void BlankAssigner::dropConnection() { ++dropped; }

void BlankAssigner::setMachineModel(char newModel) {
  // Any other letter leaves the stored model as it was.
  if (newModel == 'H' || newModel == 'I') model = newModel;
}

std::vector<BlankAssigner::ReceivedEvent> BlankAssigner::receivedEvents() const {
  std::lock_guard<std::mutex> guard(recordLock);
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(received), kRecordedEvents);
  std::vector<ReceivedEvent> events;
  events.reserve(count);
  // With received 300, count is 256 and i runs 44 to 299, giving slots 44 to 255 and then 0 to 43,
  // oldest first.
  for (std::size_t i = static_cast<std::size_t>(received) - count; i < static_cast<std::size_t>(received); ++i)
    events.push_back(recorded[i % kRecordedEvents]);
  return events;
}

int BlankAssigner::receivedEventCount() const {
  std::lock_guard<std::mutex> guard(recordLock);
  return received;
}
