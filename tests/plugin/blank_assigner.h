// Stands in for the instance's assigner in tests and fuzz targets: writes
// the blank assignment block and reads nothing, and records the control
// events and instance events it is given.
// Threads: the record is guarded by its own lock and has a fixed size, so
// events may arrive from any thread, the audio thread included, without
// allocating.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "plugin/core/controller/ControlEventAssigner.h"
#include "plugin/core/patch/PatchAssigner.h"

class BlankAssigner : public PatchAssigner, public ControlEventAssigner {
public:
  struct ReceivedEvent {
    ControlEvent event;
    ControlSource source = ControlSource::hardware;
  };
  static constexpr std::size_t kRecordedEvents = 256;

  void saveAssignments(std::vector<std::uint8_t>& block) override;
  bool loadAssignments(const std::uint8_t* block, std::size_t size) override;

  void onControlEvent(const ControlEvent& event, ControlSource source) override;
  void dropConnection() override;
  void setMachineModel(char model) override;

  // The last kRecordedEvents events, oldest first, and how many came in all.
  std::vector<ReceivedEvent> receivedEvents() const;
  int receivedEventCount() const;
  int droppedConnections() const { return dropped.load(); }
  // 'H' or 'I' once told; 0 before.
  char machineModel() const { return model.load(); }

private:
  mutable std::mutex recordLock;
  std::array<ReceivedEvent, kRecordedEvents> recorded{};
  int received = 0;
  std::atomic<int> dropped{0};
  std::atomic<char> model{0};
};
