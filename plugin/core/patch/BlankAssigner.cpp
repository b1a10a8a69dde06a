/*
 * Records what an assigner is sent and writes the blank assignment block. Events go into a ring
 * buffer under recordLock, and receivedEvents returns them oldest first. Process-wide counters
 * tally, by the probe's answer, whether an instance was destroyed while its controller was
 * registered or after.
 */
#include "plugin/core/patch/BlankAssigner.h"

#include <algorithm>

#include "plugin/core/patch/RecordBytes.h"

namespace {

constexpr int kControllers = 7 + 2;  // the larger unit's, then the smaller's
constexpr int kTargets = 5;
constexpr std::size_t kControllerNameSlot = 16;
// The values a cleared AssignInfo starts with: chainPos, param, minPos, maxPos, kind, reserved.
constexpr std::int32_t kClearedTarget[6] = {-1, 0, 0, 52, -1, 0};

std::atomic<int> whileRegistered{0};
std::atomic<int> afterLeaving{0};

}  // namespace

BlankAssigner::BlankAssigner(std::function<bool()> controllerRegistered)
    : registrationProbe(std::move(controllerRegistered)) {}

BlankAssigner::~BlankAssigner() {
  // Without a probe, neither counter moves.
  if (!registrationProbe) return;
  if (registrationProbe())
    ++whileRegistered;
  else
    ++afterLeaving;
}

void BlankAssigner::saveAssignments(std::vector<std::uint8_t>& block) {
  for (int c = 0; c < kControllers; ++c) {
    // 16 zero bytes of name, then 5 targets of 6 i32s (120 bytes), for 136 per controller; 9
    // controllers make 1224.
    block.insert(block.end(), kControllerNameSlot, 0);
    for (int t = 0; t < kTargets; ++t)
      for (std::int32_t field : kClearedTarget) appendI32(block, field);
  }
}

// The block is ignored and always accepted.
bool BlankAssigner::loadAssignments(const std::uint8_t*, std::size_t) { return true; }

void BlankAssigner::onControlEvent(const ControlEvent& event, ControlSource source) {
  std::lock_guard<std::mutex> guard(recordLock);
  // The slot is received modulo kRecordedEvents, so once it is full the oldest event is
  // overwritten.
  recorded[static_cast<std::size_t>(received) % kRecordedEvents] = {event, source};
  ++received;
}

void BlankAssigner::dropConnection() { ++dropped; }

void BlankAssigner::setMachineModel(char newModel) {
  // Any other model value is ignored.
  if (newModel == 'H' || newModel == 'I') model = newModel;
}

std::vector<BlankAssigner::ReceivedEvent> BlankAssigner::receivedEvents() const {
  std::lock_guard<std::mutex> guard(recordLock);
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(received), kRecordedEvents);
  std::vector<ReceivedEvent> events;
  events.reserve(count);
  // With received 10 and a capacity of 8, count is 8 and i runs from 2 to 9, oldest first.
  for (std::size_t i = static_cast<std::size_t>(received) - count; i < static_cast<std::size_t>(received); ++i)
    events.push_back(recorded[i % kRecordedEvents]);
  return events;
}

int BlankAssigner::receivedEventCount() const {
  std::lock_guard<std::mutex> guard(recordLock);
  return received;
}

int BlankAssigner::deletedWhileRegistered() { return whileRegistered.load(); }
int BlankAssigner::deletedAfterLeaving() { return afterLeaving.load(); }
