// The patch record: writing a patch as one, checking and keeping one pending,
// and rebuilding the patch from it. Graph block layout:
//   0   4   n, the number of chain items (at most 100)
//   4   4   float32 patch level
//   8   4   R = 24 x (n + 1)
//   12  R   routing rows 0..n, six int32 each (the chain output stored as -1)
//   then per item: u32 0 and one item blob (772 bytes), or u32 1, u32 0, the
//   blobs of amplifier, cabinet and microphone, u32 0, u32 0 (2320 bytes).
#include <cmath>

#include "plugin/core/foundation/YAlertDeferral.h"
#include "plugin/core/foundation/YException.h"
#include "plugin/core/patch/MachineParameterRecord.h"
#include "plugin/core/patch/Patch.h"
#include "plugin/core/patch/RecordBytes.h"

namespace {

using Guard = YLockGuard<std::recursive_mutex>;

constexpr std::uint32_t kEffectTag = 0;
constexpr std::uint32_t kContainerTag = 1;
constexpr std::size_t kGraphHeader = 12;
constexpr std::size_t kRowBytes = 24;
constexpr std::size_t kEffectBytes = 4 + kTypeLibBlobSize;
constexpr std::size_t kContainerBytes = 4 + 4 + 3 * kTypeLibBlobSize + 8;
constexpr std::int32_t kStoredOutputNode = -1;
constexpr int kContainerParts[3] = {NetListItem::amplifier, NetListItem::cabinet, NetListItem::microphone};

void appendBlob(const NetListItem* item, std::vector<std::uint8_t>& out) {
  if (const auto* typeLib = dynamic_cast<const TypeLib*>(item)) {
    typeLib->writeTypeLibBlob(out);
  } else {
    TypeLibBlobData empty;
    if (item) empty.name = item->getTypeName();
    appendTypeLibBlobData(empty, out);
  }
}

const NetListItem* firstOfKind(const NetList& container, int kind) {
  for (int i = 0; i < container.getCount(); ++i)
    if (container.getItem(i)->kind == kind) return container.getItem(i);
  return nullptr;
}

// An item read from a blob, dropped (null) when it found no module.
TypeLib* readPart(const std::uint8_t* blob, int kind, ItemControllerLink* controller, ProcessingFormat format) {
  TypeLib* item = TypeLib::readTypeLibBlob(blob, controller, format);
  if (!item->hasModule()) {
    delete item;
    return nullptr;
  }
  item->kind = kind;
  return item;
}

void refuse() { YExceptionInvalidPatchData().show(); }

}  // namespace

void Patch::writeGraphBlock(std::vector<std::uint8_t>& out) const {
  const int n = chainNet->getCount();
  appendU32(out, static_cast<std::uint32_t>(n));
  appendF32(out, patchLevel->getLevelValue());
  appendU32(out, static_cast<std::uint32_t>(kRowBytes * (n + 1)));
  for (int r = 0; r <= n; ++r) {
    const NetList::Row row = chainNet->getRow(r);
    for (int k = 0; k < 2; ++k) {
      appendI32(out, row.dstNode[k] == NetList::kOutputNode ? kStoredOutputNode : row.dstNode[k]);
      appendI32(out, row.dstPin[k]);
      appendI32(out, row.flag[k]);
    }
  }
  for (int i = 0; i < n; ++i) {
    const NetListItem* item = chainNet->getItem(i);
    const auto* container = item->kind == NetListItem::ampModelContainer ? dynamic_cast<const NetList*>(item) : nullptr;
    if (!container) {
      appendU32(out, kEffectTag);
      appendBlob(item, out);
      continue;
    }
    appendU32(out, kContainerTag);
    appendU32(out, 0);
    for (int kind : kContainerParts) appendBlob(firstOfKind(*container, kind), out);
    appendU32(out, 0);
    appendU32(out, 0);
  }
}

bool Patch::writePatchRecord(PatchAssigner* assigner, std::vector<std::uint8_t>& out) {
  Guard guard(lock);
  if (!assigner) return false;
  std::vector<std::uint8_t> assignBlock;
  assigner->saveAssignments(assignBlock);
  std::vector<std::uint8_t> graphBlock;
  writeGraphBlock(graphBlock);
  appendRecord(out, name, puSelect->getParamStep(0, true), assignBlock, graphBlock);
  return true;
}

bool Patch::readPatchRecord(const std::uint8_t* start, const std::uint8_t* end) {
  Guard guard(lock);
  const RecordHeader header = checkRecordHeader(start, end);
  if (!header.valid) {
    refuse();
    return false;
  }
  PendingRecord record;
  record.name = header.name;
  record.graphSize = header.graphSize;
  record.assignSize = header.assignSize;
  record.pickupStep = header.pickupStep;
  const std::uint8_t* body = start + kRecordHeaderSize;
  record.data.assign(body, body + header.assignSize + header.graphSize);
  pending = std::move(record);
  return true;
}

bool Patch::hasPendingRecord() const {
  Guard guard(lock);
  return pending.has_value();
}

// Every count and entry of a graph block checked against its size before
// anything is built from it.
std::optional<Patch::GraphLayout> Patch::parseGraphBlock(const std::uint8_t* block, std::size_t size) {
  if (size < kGraphHeader) return std::nullopt;
  GraphLayout layout;
  layout.count = readU32(block);
  layout.patchLevel = readF32(block + 4);
  const std::uint64_t routing = readU32(block + 8);
  if (layout.count > static_cast<std::uint32_t>(NetList::kMaxItems)) return std::nullopt;
  if (routing != kRowBytes * (static_cast<std::uint64_t>(layout.count) + 1)) return std::nullopt;
  if (kGraphHeader + routing > size) return std::nullopt;
  std::size_t at = kGraphHeader + static_cast<std::size_t>(routing);
  for (std::uint32_t i = 0; i < layout.count; ++i) {
    if (size - at < 4) return std::nullopt;
    const std::uint32_t tag = readU32(block + at);
    const std::size_t length = tag == kEffectTag ? kEffectBytes : tag == kContainerTag ? kContainerBytes : 0;
    if (length == 0 || size - at < length) return std::nullopt;
    layout.items.push_back({at + 4, tag == kContainerTag});
    at += length;
  }
  return layout;
}

std::vector<NetListItem*> Patch::buildItems(const std::uint8_t* graph, const GraphLayout& layout, int& firstContainer) const {
  // Element 0 stands for the chain input and carries row 0.
  std::vector<NetListItem*> items{new TypeLib("", controller, false, false, format)};
  firstContainer = -1;
  for (const ItemEntry& entry : layout.items) {
    const std::uint8_t* blobs = graph + entry.offset;
    if (!entry.container) {
      // Effects stay even without their module.
      items.push_back(TypeLib::readTypeLibBlob(blobs, controller, format));
      continue;
    }
    NetList* container = newContainer();
    blobs += 4;
    // Inserted at 0 microphone first, so the container runs amplifier ->
    // cabinet -> microphone.
    for (int part = 2; part >= 0; --part)
      if (TypeLib* item = readPart(blobs + part * kTypeLibBlobSize, kContainerParts[part], controller, format))
        container->insertItem(0, item);
    if (firstContainer < 0) {
      firstContainer = static_cast<int>(items.size()) - 1;
      container->active = true;
    }
    items.push_back(container);
  }
  for (std::size_t w = 0; w < items.size(); ++w) {
    const std::uint8_t* row = graph + kGraphHeader + kRowBytes * w;
    for (int k = 0; k < 2; ++k) {
      const std::int32_t node = readI32(row + 12 * k);
      items[w]->outNodes[k] = node == kStoredOutputNode ? NetList::kOutputNode : node;
      items[w]->outPins[k] = readI32(row + 12 * k + 4);
      items[w]->outFlags[k] = readI32(row + 12 * k + 8);
    }
  }
  return items;
}

bool Patch::applyPendingRecord(PatchAssigner* assigner) {
  Guard guard(lock);
  if (!pending) return true;
  const PendingRecord record = std::move(*pending);
  // Applied or refused, the record does not wait any longer.
  pending.reset();
  const std::uint8_t* assignBlock = record.data.data();
  const std::uint8_t* graph = assignBlock + record.assignSize;
  const std::optional<GraphLayout> layout = parseGraphBlock(graph, record.graphSize);
  if (!layout) {
    refuse();
    return false;
  }
  int firstContainer = -1;
  std::vector<NetListItem*> items = buildItems(graph, *layout, firstContainer);
  for (NetListItem* item : items) item->addRef();

  float level = layout->patchLevel;
  level = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : patchLevel->getInitialValue(0);
  topNet->fadeOutAndWait(kShortFade, kFadeWaits);
  blankChain = false;
  const bool loaded = chainNet->loadFromItems(items);
  if (loaded) {
    puSelect->setParamStep(0, record.pickupStep, true);
    patchLevel->setPatchLevel(level);
  }
  topNet->startFadeIn(kShortFade);
  // The graph holds what it took; the rest goes.
  for (NetListItem* item : items) item->release();
  if (!loaded) {
    // The chain, its active amplifier model and the name stay as they were.
    refuse();
    return false;
  }

  currentAmpModel = firstContainer;
  name = record.name;
  markViewsChanged();
  return assigner ? assigner->loadAssignments(assignBlock, record.assignSize) : true;
}
