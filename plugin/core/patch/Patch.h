// One complete sound: a fixed top graph (input -> pickup select -> effect
// chain -> patch level -> output), an effect chain of up to 100 items, a name
// and the pending patch record that waits to be applied.
//
// Chain items are effects (kind 5) and amplifier-model containers (kind 4)
// holding at most one amplifier, cabinet and microphone. One container is
// the active amplifier model (currentAmpModel, -1 when none); its "active"
// flag is set, every other container's clear.
//
// Threads and locks: structural operations, record writing and applying take
// the patch lock first and then the graph locks; process takes only the graph
// locks, so a block waits while the structure changes, and the fades around
// each change keep it inaudible; alerts raised under the patch lock wait for
// its release (YLockGuard). The patch starts from the block size and rate its
// creator gives (its instance's), keeps what it was last given and gives them
// to every item it creates.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "plugin/core/graph/NetList.h"
#include "plugin/core/graph/ProcessingFormat.h"
#include "plugin/core/graph/TypeLibFixed.h"
#include "plugin/core/patch/FxChain.h"
#include "plugin/core/patch/PatchAssigner.h"

class Patch {
public:
  static constexpr const char* kBlankName = "No Name";
  // Fades around structural changes, in ms, and the most 1 ms waits for one.
  static constexpr double kShortFade = 3.0;
  static constexpr double kChainFade = 16.0;
  static constexpr int kFadeWaits = 50;
  // Parts of an amplifier model, as masks and selectors.
  enum Part : int { ampPart = 1, cabinetPart = 2, micPart = 4 };
  // One end of a wire on the editor's floor: a chain row (0 the chain input,
  // 101 the chain output) and a pin, input or output.
  struct WireEnd {
    int node = 0;
    int pin = 0;
    bool isInput = false;
  };

  explicit Patch(ItemControllerLink* controller, ProcessingFormat format = {});
  virtual ~Patch();
  Patch(const Patch&) = delete;
  Patch& operator=(const Patch&) = delete;

  // Back to the blank patch: one empty active container.
  void initPatch();

  void setBlockSize(int size);
  void setSampleRate(double rate);
  ProcessingFormat getFormat() const;
  // The audio thread's call; takes only the graph locks.
  void process(double** in, double** out, int n);
  void startFadeIn(double ms);
  // Starts a fade-out that the next blocks run, without waiting for it.
  void startFadeOut(double ms);
  void fadeOutAndWait(double ms, int maxWaits);
  bool isSilent() const { return topNet->isSilent(); }
  // 0 normal, 1 bypass, 2 mute.
  void setMode(int mode);
  int getMode() const { return topNet->getMode(); }

  // The pending record's name while one waits, else the patch's.
  juce::String getCurrentName() const;
  juce::String getName() const;
  void setName(const juce::String& newName);

  // Editor views: every item's panel (recursive), or the chain's own items
  // with their routing.
  void fillFxChain(FxChain& view);
  void fillFxChainTopLevel(FxChain& view);

  bool insertChainItem(int position, NetListItem* item);
  bool removeChainItem(int position);
  // Note the order: destination first.
  bool moveChainItem(int to, int from);
  void selectItem(int position, bool activate);
  int getSelectedItem() const;
  int getCurrentAmpModel() const;
  // An effect itself, or a container's first amplifier, cabinet or
  // microphone (part 1, 2, 4); null otherwise. A reference is added for
  // the caller, who releases it.
  TypeLib* getChainItem(int position, int part);
  // The chain position of an item, looking inside containers; -1 when absent.
  int getChainPosition(const NetListItem* item) const;
  bool isAmpModelAt(int position) const;
  // The active container's last item of a part, with a reference added.
  TypeLib* getAmpModelPart(int part);
  // Replaces every item of the part in the active container by the item
  // (none: only removes).
  void replaceAmpModelPart(int part, TypeLib* item);
  bool removeAmpModelParts(int mask);

  // The editor's jacks.
  bool canConnect(WireEnd from, WireEnd to) const;
  bool connectJacks(WireEnd from, WireEnd to);
  bool disconnectJack(WireEnd end);
  // False when the jack has no wire to flag.
  bool setJackFlag(WireEnd end, int flag);
  // Whether the flag of output `pin` of row `node` is 0.
  bool isFlagClear(int node, int pin) const;
  // Whether the flag of the jack's wire is 0; false without a wire.
  bool isJackFlagClear(WireEnd end) const;

  TypeLibPatchLv& getPatchLevelStage() { return *patchLevel; }
  TypeLibPUSel& getPickupSelectStage() { return *puSelect; }
  // The chain itself: it may be changed behind the patch's back, so the
  // next initPatch builds it again.
  NetList& getChain();

  // The patch and its assignments as one record, appended to out.
  bool writePatchRecord(PatchAssigner* assigner, std::vector<std::uint8_t>& out);
  // Checks a record and keeps it pending; shows "Invalid Patch Data." and
  // changes nothing when it fails the check.
  bool readPatchRecord(const std::uint8_t* start, const std::uint8_t* end);
  // Rebuilds the patch from the pending record (true when none waits). A
  // record whose graph block does not hold together is refused with
  // "Invalid Patch Data." and dropped; the chain stays as it was.
  bool applyPendingRecord(PatchAssigner* assigner);
  bool hasPendingRecord() const;

private:
  struct PendingRecord {
    juce::String name;
    std::uint32_t graphSize = 0;
    std::uint32_t assignSize = 0;
    std::int32_t pickupStep = 0;
    std::vector<std::uint8_t> data;
  };
  struct ItemEntry {
    std::size_t offset;  // of the blobs, after the tag
    bool container;
  };
  struct GraphLayout {
    std::uint32_t count = 0;
    float patchLevel = 0.0f;
    std::vector<ItemEntry> items;
  };

  // Runs a change with the top graph faded out around it.
  template <typename Change>
  auto faded(double ms, Change&& change) {
    topNet->fadeOutAndWait(ms, kFadeWaits);
    auto result = change();
    topNet->startFadeIn(ms);
    return result;
  }
  NetList* newContainer() const;
  NetList* containerAt(int position) const;
  NetList* activeContainer() const;
  void activate(int position);
  void activateFirstContainer();
  int positionOf(const NetListItem* item) const;
  void markViewsChanged();
  bool canConnectLocked(WireEnd from, WireEnd to, int& row, int& output, int& node, int& pin) const;
  std::optional<std::pair<int, int>> outputAt(WireEnd end) const;
  void writeGraphBlock(std::vector<std::uint8_t>& out) const;
  static std::optional<GraphLayout> parseGraphBlock(const std::uint8_t* block, std::size_t size);
  std::vector<NetListItem*> buildItems(const std::uint8_t* graph, const GraphLayout& layout, int& firstContainer) const;

  mutable std::recursive_mutex lock;
  ItemControllerLink* controller;
  std::unique_ptr<NetList> topNet;
  TypeLibPUSel* puSelect;
  NetList* chainNet;
  TypeLibPatchLv* patchLevel;
  ProcessingFormat format;
  bool viewChanged = true;
  bool topViewChanged = true;
  juce::String name = kBlankName;
  int currentAmpModel = -1;
  int selectedItem = 0;
  std::optional<PendingRecord> pending;
  // The chain is the empty container initPatch built: nothing changed it
  // and nobody was handed its items since.
  bool blankChain = false;
};
