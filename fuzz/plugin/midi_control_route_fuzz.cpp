// Host MIDI event lists: arbitrary bytes at arbitrary positions go into a
// MIDI buffer, the block is cut at them and every event is routed through
// the controller's control-change router. Every event reaching the assigner
// must be a foot control's, from MIDI, with a value of 0..127.
// Input: 2 bytes block size, then records {int32 position, byte length,
// bytes}.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <juce_audio_basics/juce_audio_basics.h>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/patch/PatchManager.h"
#include "plugin/core/processor/InstCommandTable.h"
#include "plugin/core/processor/MidiBlockSplitter.h"
#include "tests/plugin/blank_assigner.h"

namespace {

struct Owner : InstControllerOwner {
  bool isPatchEdited() const override { return false; }
  void setPatchEdited(bool) override {}
  void reflectControlToHost(const ControlEvent&) override {}
  ControlEventAssigner* getControlAssigner() override { return &assigner; }
  InstanceEditor* getInstanceEditor() override { return nullptr; }
  PatchManager& getPatchManager() override { return patches; }
  void selectProgram(int) override {}
  void loadFirstProgram() override {}
  void refreshHostDisplay() override {}
  int runCommand(InstController& controller, int command, int a, int b, void* data) override {
    return InstCommandTable::dispatch(InstCommandCall{controller, nullptr, a, b, data}, command);
  }
  BlankAssigner assigner;
  PatchManager patches;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Controllers listen for messages, so the message manager must exist.
  static const bool managerMade = [] {
    juce::MessageManager::getInstance();
    std::atexit([] { juce::MessageManager::deleteInstance(); });
    return true;
  }();
  (void)managerMade;
  if (size < 2) return 0;
  const int n = data[0] | (data[1] << 8);
  juce::MidiBuffer midi;
  for (std::size_t i = 2; i + 5 <= size;) {
    std::int32_t position;
    std::memcpy(&position, data + i, 4);
    const std::size_t length = std::min<std::size_t>(data[i + 4], size - i - 5);
    i += 5;
    if (length > 0) midi.addEvent(data + i, static_cast<int>(length), position);
    i += length;
  }
  Owner owner;
  InstController controller(&owner);
  int events = 0;
  fuzz_support::reached();
  MidiBlockSplitter::split(
      n, midi, [](int, int) {},
      [&](const juce::MidiMessageMetadata& event) {
        ++events;
        controller.routeMidiCc(event.data, event.numBytes);
      });
  const auto received = owner.assigner.receivedEvents();
  if (owner.assigner.receivedEventCount() > events) std::abort();
  for (const auto& r : received) {
    if (r.source != ControlSource::midi) std::abort();
    if (r.event.kind < 1 || r.event.kind > 5 || r.event.index < 0 || r.event.index > 4) std::abort();
    if (r.event.value < 0 || r.event.value > 127) std::abort();
  }
  return 0;
}
