// The editor's jacks: which wire a drag from one jack to another makes, and
// making, removing and flagging wires. Nodes are chain rows: 0 the chain
// input, 1.. the items, 101 the chain output.
#include "plugin/core/patch/Patch.h"

#include "plugin/core/foundation/YAlertDeferral.h"

namespace {

using Guard = YLockGuard<std::recursive_mutex>;

}  // namespace

// The output that is the jack's wire: an output jack itself, or the output
// feeding an input jack. Nothing for a jack without an item or a wire.
std::optional<std::pair<int, int>> Patch::outputAt(WireEnd end) const {
  const int count = chainNet->getCount();
  if (end.isInput) {
    const bool jack = (end.node >= 1 && end.node <= count) || end.node == NetList::kOutputNode;
    return jack ? chainNet->findSource(end.node, end.pin) : std::nullopt;
  }
  if (end.node < 0 || end.node > count || end.pin < 0 || end.pin >= 2) return std::nullopt;
  return std::make_pair(end.node, end.pin);
}

bool Patch::canConnectLocked(WireEnd a, WireEnd b, int& row, int& output, int& node, int& pin) const {
  if (a.node == b.node && a.pin == b.pin) return false;
  const std::optional<std::pair<int, int>> wire = outputAt(a);
  if (a.isInput && b.isInput) {
    if (!wire) return false;
    std::tie(row, output) = *wire;
    node = b.node;
    pin = b.pin;
  } else if (a.isInput) {
    if (b.node >= a.node) return false;
    row = b.node;
    output = b.pin;
    node = a.node;
    pin = a.pin;
  } else if (b.isInput) {
    if (a.node >= b.node) return false;
    row = a.node;
    output = a.pin;
    node = b.node;
    pin = b.pin;
  } else {
    if (b.node > a.node || !wire) return false;
    const NetList::Row source = chainNet->getRow(a.node);
    if (source.dstNode[a.pin] == 0) return false;
    row = b.node;
    output = b.pin;
    node = source.dstNode[a.pin];
    pin = 0;
  }
  // Only wires the graph can carry: from an existing output forward to an
  // existing input pin.
  const int count = chainNet->getCount();
  if (row < 0 || row > count || output < 0 || output >= chainNet->getNodeOutputPins(row)) return false;
  if (node == NetList::kOutputNode) return pin == 0;
  return node > row && node <= count && pin >= 0 && pin < chainNet->getNodeInputPins(node) &&
         pin < NetListItem::kMaxInputPins;
}

bool Patch::canConnect(WireEnd a, WireEnd b) const {
  Guard guard(lock);
  int row = 0, output = 0, node = 0, pin = 0;
  return canConnectLocked(a, b, row, output, node, pin);
}

bool Patch::connectJacks(WireEnd a, WireEnd b) {
  Guard guard(lock);
  int row = 0, output = 0, node = 0, pin = 0;
  if (!canConnectLocked(a, b, row, output, node, pin)) return false;
  const bool connected = faded(kShortFade, [&] {
    if (const auto feeder = chainNet->findSource(node, pin)) chainNet->disconnect(feeder->first, feeder->second);
    chainNet->disconnect(row, output);
    return chainNet->connect(row, output, node, pin);
  });
  markViewsChanged();
  return connected;
}

bool Patch::disconnectJack(WireEnd end) {
  Guard guard(lock);
  const std::optional<std::pair<int, int>> wire = outputAt(end);
  if (!wire) return false;
  const bool done = faded(kShortFade, [&] { return chainNet->disconnect(wire->first, wire->second); });
  markViewsChanged();
  return done;
}

bool Patch::setJackFlag(WireEnd end, int flag) {
  Guard guard(lock);
  const std::optional<std::pair<int, int>> wire = outputAt(end);
  if (!wire) return false;
  chainNet->setOutputFlag(wire->first, wire->second, flag);
  markViewsChanged();
  return true;
}

bool Patch::isJackFlagClear(WireEnd end) const {
  Guard guard(lock);
  const std::optional<std::pair<int, int>> wire = outputAt(end);
  return wire && chainNet->getRow(wire->first).flag[wire->second] == 0;
}

bool Patch::isFlagClear(int node, int pin) const {
  Guard guard(lock);
  if (node < 0 || node > chainNet->getCount() || pin < 0 || pin >= 2) return false;
  return chainNet->getRow(node).flag[pin] == 0;
}
