// Stands in for the instance's assigner in tests and fuzz targets: writes
// the assigner's blank assignment block (1224 bytes: 9 controllers, each 16
// zero bytes and five cleared target records {-1, 0, 0, 52, -1, 0}) and
// reads nothing. It records the control
// events and instance events it is given, and when it is deleted whether its
// controller was still registered with the instance hub (asked through the
// probe it was made with).
// Threads: the record is guarded by its own lock and has a fixed size, so
// events may arrive from any thread, the audio thread included, without
// allocating.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "plugin/core/controller/ControlEventAssigner.h"
#include "plugin/core/patch/PatchAssigner.h"

inline constexpr std::size_t kAssignBlockSize = 1224;

class BlankAssigner : public PatchAssigner, public ControlEventAssigner {
public:
  struct ReceivedEvent {
    ControlEvent event;
    ControlSource source = ControlSource::hardware;
  };
  static constexpr std::size_t kRecordedEvents = 256;

  BlankAssigner() = default;
  // `controllerRegistered` is asked once, at deletion.
  explicit BlankAssigner(std::function<bool()> controllerRegistered);
  ~BlankAssigner() override;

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

  // Stand-ins deleted so far whose probe answered that their controller was
  // still registered, and those whose probe answered it was not.
  static int deletedWhileRegistered();
  static int deletedAfterLeaving();

private:
  std::function<bool()> registrationProbe;
  mutable std::mutex recordLock;
  std::array<ReceivedEvent, kRecordedEvents> recorded{};
  int received = 0;
  std::atomic<int> dropped{0};
  std::atomic<char> model{0};
};
