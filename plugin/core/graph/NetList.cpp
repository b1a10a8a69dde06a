/*
 * Runs a graph of items kept in rows. Row 0 is the graph input, rows 1 to count hold items, and
 * each row has two outputs wired forward to a later row's input pin or to the graph output. Edits
 * take the recursive lock and then recompile. compileNet turns the rows into entries: an item at
 * 3r and format converters at 3r+1 and 3r+2. buildBuffers gives each wire its own buffer. process
 * runs the entries in index order, so sources always run before the rows they feed. Fades use a
 * shared counter: 0 means none, above 1 means fading and 1 means output held at silence.
 */
#include "plugin/core/graph/NetList.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Fade lengths in samples; durations that are no number count as none.
std::int32_t fadeSamples(double rate, double ms) {
  // Example: 48000 Hz and 10 ms give 480 samples. A NaN fails the test below and gives 0, and the
  // result is capped at 2^24 so the cast stays in range.
  const double samples = std::trunc(rate * ms / 1000.0);
  constexpr double kLongest = 1 << 24;
  return samples > 0.0 ? static_cast<std::int32_t>(std::min(samples, kLongest)) : 0;
}

void zero(double* out[2], int n) {
  std::fill(out[0], out[0] + n, 0.0);
  std::fill(out[1], out[1] + n, 0.0);
}

void copyChannel(const double* from, double* to, int n) {
  // memmove is used because slices of the same buffer may overlap; a channel that is already in
  // place is left alone.
  if (from != to) std::memmove(to, from, sizeof(double) * static_cast<std::size_t>(n));
}

// Ramps samples up by (length - counter) / length while the counter runs down to 0.
int rampUp(double* channels[2], int n, int counter, int length) {
  // Example: with length 4 and counter 4, the gains are 0, .25, .5 and .75, and 0 is returned.
  // With n 2 it returns 2 instead, and the next call goes on at .5.
  for (int i = 0; i < n && counter > 0; ++i, --counter) {
    const double gain = static_cast<double>(length - counter) / length;
    channels[0][i] *= gain;
    channels[1][i] *= gain;
  }
  return counter;
}

}  // namespace

NetList::NetList(ItemControllerLink* owner, std::string name)
    : NetListItem(owner, std::move(name)),
      monoToStereo(std::make_unique<TypeLibMnSt>(owner, ProcessingFormat{kInitialBlockSize, kInitialRate})),
      stereoToMono(std::make_unique<TypeLibStMn>(owner, ProcessingFormat{kInitialBlockSize, kInitialRate})) {
  // As this kind, an unwired nested graph still runs (see compileNet).
  kind = ampModelContainer;
  // A new graph passes its input straight to its output.
  rows[0].dstNode[0] = kOutputNode;
  recompile();
}

NetList::~NetList() { clear(true); }

// ---- node queries -------------------------------------------------------

int NetList::getNodeOutputFormat(int node, int pin) const {
  Guard guard(lock);
  // The input node has one stereo output pin; nodes 1 to count are item rows, and anything else
  // gives -1.
  if (node == kInputNode) return stereo;
  if (node >= 1 && node <= count) return rows[node].item->getOutputPinFormat(pin);
  return -1;
}

int NetList::getNodeInputFormat(int node, int pin) const {
  Guard guard(lock);
  if (node == kOutputNode) return stereo;
  if (node >= 1 && node <= count) return rows[node].item->getInputPinFormat(pin);
  return -1;
}

int NetList::getNodeOutputPins(int node) const {
  Guard guard(lock);
  if (node == kInputNode) return 1;
  if (node >= 1 && node <= count) return rows[node].item->getNumOutputPins();
  return -1;
}

int NetList::getNodeInputPins(int node) const {
  Guard guard(lock);
  if (node == kOutputNode) return 1;
  if (node >= 1 && node <= count) return rows[node].item->getNumInputPins();
  return -1;
}

// Wires run forward only: to a later row or to the graph's output (pin 0).
bool NetList::validDestination(int row, int node, int pin) const {
  // Example: row 2 may feed rows 3 to count, or pin 0 of the output node.
  if (node == kOutputNode) return pin == 0;
  return node > row && node <= count && pin >= 0 && pin < kMaxInputPins;
}

// ---- structure ----------------------------------------------------------

bool NetList::insertRow(int p, NetListItem* item) {
  // Inserting at p puts the item in row p+1, i.e. item index p. Destinations at or above p+1 are
  // renumbered before the rows shift. Example: count 3, p 1: references to rows 2 and 3 become 3
  // and 4.
  if (count == kMaxItems || p < 0 || p > count || !item) return false;
  for (int r = 0; r <= count; ++r)
    for (int k = 0; k < 2; ++k)
      if (rows[r].dstNode[k] >= p + 1 && rows[r].dstNode[k] != kOutputNode) ++rows[r].dstNode[k];
  for (int r = count; r >= p + 1; --r) rows[r + 1] = rows[r];
  Row added;
  added.item = item;
  added.dstNode[0] = rows[p].dstNode[0];
  added.dstPin[0] = rows[p].dstPin[0];
  added.flag[0] = rows[p].flag[0];
  // The new row takes over row p's first output, and row p's output 0 then feeds it on pin 0. This
  // splices the item in series, while row p's second output keeps its target.
  rows[p + 1] = added;
  rows[p].dstNode[0] = p + 1;
  rows[p].dstPin[0] = 0;
  rows[p].flag[0] = 0;
  ++count;
  // Each row holds one reference to its item.
  item->addRef();
  // An item works at its graph's block size and rate from the moment it is in.
  item->setBlockSize(blockSize);
  item->setSampleRate(rate.load());
  return true;
}

// index is an item index, so it names row index+1.
bool NetList::removeRow(int index, bool release) {
  if (index < 0 || index >= count) return false;
  const int row = index + 1;
  const Row removed = rows[row];
  for (int r = 0; r <= count; ++r) {
    if (r == row) continue;
    for (int k = 0; k < 2; ++k) {
      if (rows[r].dstNode[k] != row) continue;
      // A wire into the removed row's pin 0 is carried on to wherever its output 0 went, bridging
      // the gap. Wires into its other pins are cut.
      if (rows[r].dstPin[k] == 0) {
        rows[r].dstNode[k] = removed.dstNode[0];
        rows[r].dstPin[k] = removed.dstNode[0] == 0 ? 0 : removed.dstPin[0];
      } else {
        rows[r].dstNode[k] = rows[r].dstPin[k] = rows[r].flag[k] = 0;
      }
    }
  }
  // Rows after the removed one move down by one, so their numbers in the wiring drop too.
  for (int r = 0; r <= count; ++r)
    for (int k = 0; k < 2; ++k)
      if (rows[r].dstNode[k] > row && rows[r].dstNode[k] != kOutputNode) --rows[r].dstNode[k];
  for (int r = row; r < count; ++r) rows[r] = rows[r + 1];
  rows[count] = Row{};
  --count;
  if (release) {
    // A nested graph first releases its own items before the row's reference to it is dropped.
    if (auto* nested = dynamic_cast<NetList*>(removed.item)) nested->clear(true);
    removed.item->release();
  }
  return true;
}

bool NetList::insertItem(int position, NetListItem* item, bool recompileNow) {
  Guard guard(lock);
  if (!insertRow(position, item)) return false;
  if (recompileNow) recompile();
  return true;
}

bool NetList::removeItem(int index, bool release, bool recompileNow) {
  Guard guard(lock);
  if (!removeRow(index, release)) return false;
  if (recompileNow) recompile();
  return true;
}

bool NetList::moveItem(int from, int to) {
  Guard guard(lock);
  // Both places are checked first, so a refused move loses nothing.
  if (from < 0 || from >= count || to < 0 || to > count) return false;
  if (from == to) return true;
  NetListItem* item = rows[from + 1].item;
  removeRow(from, false);
  // to is an insertion place from 0 to count; removing the item first shifts later places down by
  // one. Example: from 0 to 3 with count 3 inserts at 2, making it last. Removal bridges its wires
  // and insertion splices it in series, so routing around both places changes.
  insertRow(from < to ? to - 1 : to, item);
  item->release();  // the row's reference moved with it
  recompile();
  return true;
}

bool NetList::connect(int sourceRow, int sourceOutput, int node, int pin) {
  Guard guard(lock);
  // sourceRow 0 is the graph input.
  if (sourceRow < 0 || sourceRow > count || sourceOutput < 0 || sourceOutput >= 2) return false;
  if (sourceOutput >= getNodeOutputPins(sourceRow) || !validDestination(sourceRow, node, pin)) return false;
  // A pin takes one wire.
  for (int r = 0; r <= count; ++r)
    for (int k = 0; k < 2; ++k)
      if (rows[r].dstNode[k] == node && rows[r].dstPin[k] == pin) rows[r].dstNode[k] = rows[r].dstPin[k] = 0;
  rows[sourceRow].dstNode[sourceOutput] = node;
  rows[sourceRow].dstPin[sourceOutput] = pin;
  recompile();
  return true;
}

bool NetList::disconnect(int row, int output) {
  Guard guard(lock);
  if (row < 0 || row > count || output < 0 || output >= 2) return false;
  rows[row].dstNode[output] = rows[row].dstPin[output] = rows[row].flag[output] = 0;
  recompile();
  return true;
}

void NetList::setOutputFlag(int row, int output, int value) {
  Guard guard(lock);
  if (row < 0 || row > count || output < 0 || output >= 2) return;
  // The flag is stored inverted: a value of 1 stores 0, and any other value stores 1.
  rows[row].flag[output] = value != 1 ? 1 : 0;
}

std::optional<std::pair<int, int>> NetList::findSource(int node, int pin) const {
  Guard guard(lock);
  for (int r = 0; r <= count; ++r)
    for (int k = 0; k < 2; ++k)
      if (rows[r].dstNode[k] == node && rows[r].dstPin[k] == pin) return std::make_pair(r, k);
  return std::nullopt;
}

// Takes a row number, not an item index. The last row is never a series link.
bool NetList::isSeriesLink(int row) const {
  Guard guard(lock);
  if (row < 0 || row >= count) return false;
  for (int k = 0; k < 2; ++k) {
    const bool unconnected = rows[row].dstNode[k] == 0;
    // Example: row 2 counts as a series link when its outputs go to row 3 on pins 0 and 1 (or are
    // unwired) and no other row feeds row 3.
    const bool toNext = rows[row].dstNode[k] == row + 1 && rows[row].dstPin[k] == k;
    if (!unconnected && !toNext) return false;
  }
  for (int r = 0; r <= count; ++r) {
    if (r == row) continue;
    for (int k = 0; k < 2; ++k)
      if (rows[r].dstNode[k] == row + 1) return false;
  }
  return true;
}

NetListItem* NetList::getItem(int index) const {
  Guard guard(lock);
  // Item index 0 is row 1.
  return index >= 0 && index < count ? rows[index + 1].item : nullptr;
}

int NetList::getCount() const {
  Guard guard(lock);
  return count;
}

NetList::Row NetList::getRow(int row) const {
  Guard guard(lock);
  // An out-of-range row gives an empty Row.
  return row >= 0 && row <= count ? rows[row] : Row{};
}

void NetList::clear(bool release) {
  Guard guard(lock);
  while (count > 0) removeRow(count - 1, release);
  rows[0] = Row{};
  rows[0].dstNode[0] = kOutputNode;
  recompile();
}

// items[0] describes the input row and may be null; every later element must be non-null. The size
// limit counts that input row.
bool NetList::loadFromItems(const std::vector<NetListItem*>& items) {
  // Each element's routing names rows by their place in the list: a row left
  // out would shift every wire after it.
  if (items.size() > static_cast<std::size_t>(kMaxItems) + 1) return false;
  if (std::find(items.begin() + (items.empty() ? 0 : 1), items.end(), nullptr) != items.end()) return false;
  Guard guard(lock);
  clear(true);
  std::vector<const NetListItem*> rowSources{items.empty() ? nullptr : items[0]};
  for (std::size_t i = 1; i < items.size(); ++i) {
    // The checks above keep insertRow from refusing, so the rows line up with rowSources.
    insertRow(count, items[i]);
    rowSources.push_back(items[i]);
  }
  // Routing from a record: only forward wires to pins that exist, one wire
  // per pin (the first in row order wins); everything else stays unwired.
  bool taken[kOutputNode + 1][kMaxInputPins] = {};
  for (int r = 0; r <= count; ++r) {
    for (int k = 0; k < 2; ++k) rows[r].dstNode[k] = rows[r].dstPin[k] = rows[r].flag[k] = 0;
    const NetListItem* source = rowSources[r];
    if (!source) continue;
    for (int k = 0; k < 2; ++k) {
      // A record's -1 stands for the graph output.
      const int node = source->outNodes[k] == -1 ? kOutputNode : source->outNodes[k];
      const int pin = source->outPins[k];
      // The flag is copied even when the wire itself is dropped below.
      rows[r].flag[k] = source->outFlags[k];
      // validDestination runs before the taken lookup, which keeps node and pin inside the table.
      if (node == 0 || k >= getNodeOutputPins(r) || !validDestination(r, node, pin) || taken[node][pin]) continue;
      taken[node][pin] = true;
      rows[r].dstNode[k] = node;
      rows[r].dstPin[k] = pin;
    }
  }
  recompile();
  return true;
}

// Writes the row's current routing back into its item's out fields.
void NetList::copyRowToItem(int row) {
  NetListItem* item = rows[row].item;
  for (int k = 0; k < 2; ++k) {
    item->outNodes[k] = rows[row].dstNode[k];
    item->outPins[k] = rows[row].dstPin[k];
    item->outFlags[k] = rows[row].flag[k];
  }
}

void NetList::fillChain(FxChainBuilder& chain) {
  // The routing is read under the lock; panels (which may read archives) are
  // built outside it, so processing never waits for them.
  struct ChainRow {
    NetListItem* item;
    FxState state;
    bool seriesLink;
  };
  std::vector<ChainRow> chainRows;
  Row input;
  {
    Guard guard(lock);
    for (int row = 1; row <= count; ++row) {
      // The lock is recursive, so isSeriesLink can take it again here.
      copyRowToItem(row);
      ChainRow chainRow{rows[row].item, {}, isSeriesLink(row)};
      for (int k = 0; k < 2; ++k) {
        chainRow.state.dstNode[k] = rows[row].dstNode[k];
        chainRow.state.dstPin[k] = rows[row].dstPin[k];
        chainRow.state.flag[k] = rows[row].flag[k];
      }
      // This reference is dropped once the panel is built, whether or not the item gave one.
      chainRow.item->addRef();  // kept alive while its panel is built
      chainRows.push_back(chainRow);
    }
    input = rows[0];
  }
  for (const ChainRow& chainRow : chainRows) {
    if (ItemPanel* panel = chainRow.item->createTypeUI()) {
      panel->setSeriesLink(chainRow.seriesLink);
      chain.add(panel, chainRow.item, chainRow.state);
    }
    chainRow.item->release();
  }
  // Only the input row's first output is reported.
  chain.setInputRouting(input.dstNode[0], input.dstPin[0], input.flag[0]);
}

bool NetList::buildChain(FxChainBuilder* chain) {
  Guard guard(lock);
  for (int row = 1; row <= count; ++row) {
    copyRowToItem(row);
    // Stops at the first item that fails, and reports false.
    if (!rows[row].item->buildChain(chain)) return false;
  }
  return true;
}

// ---- compiling ----------------------------------------------------------

void NetList::wire(int entry, int channel, int destinationEntry, int destinationChannel) {
  entries[entry].to[channel] = {destinationEntry, destinationChannel};
}

// Example: row 2, output 1, mono into a stereo pin. The item entry is 6 and the converter is 8:
// the mono channel feeds converter channel 0, and its two outputs feed the pin's channels ch and
// ch+1.
void NetList::compileOutput(int r, int k) {
  const int node = rows[r].dstNode[k];
  const int pin = rows[r].dstPin[k];
  if (node == 0 || !validDestination(r, node, pin)) return;
  // A pin beyond the item's input count is skipped.
  if (node != kOutputNode && pin >= getNodeInputPins(node)) return;
  const int from = getNodeOutputFormat(r, k);
  const int to = getNodeInputFormat(node, pin);
  NetListItem* item = rows[r].item;
  // The input row writes from channel 0; items say where each output pin starts in their channel
  // block.
  const int out = r == 0 ? 0 : item->getOutputPinChannel(k);
  const int ch = node == kOutputNode ? 0 : rows[node].item->getInputPinChannel(pin);
  // Channels outside the entry's buffers are never wired.
  if (from < mono || from > stereo || to < mono || to > stereo) return;
  if (out < 0 || out + from > kOutputChannels || ch < 0 || ch + to > kInputChannels) return;
  const int src = 3 * r;
  const int dst = node == kOutputNode ? kOutputEntry : 3 * node;
  const int converter = src + k + 1;
  if (from == to) {
    for (int c = 0; c < from; ++c) wire(src, out + c, dst, ch + c);
  } else if (from == mono) {
    wire(src, out, converter, 0);
    entries[converter].active = true;
    entries[converter].processor = monoToStereo.get();
    wire(converter, 0, dst, ch);
    wire(converter, 1, dst, ch + 1);
  } else {
    wire(src, out, converter, 0);
    wire(src, out + 1, converter, 1);
    entries[converter].active = true;
    entries[converter].processor = stereoToMono.get();
    wire(converter, 0, dst, ch);
  }
  // An entry becomes active only when at least one of its outputs is wired.
  entries[src].active = true;
  entries[src].processor = item;
}

void NetList::compileNet() {
  // Every entry starts unwired on each compile.
  entries.fill(Entry{});
  chainInputEntries.clear();
  for (int r = 0; r <= count; ++r) {
    const int pins = std::min(getNodeOutputPins(r), kMaxOutputPins);
    for (int k = 0; k < pins; ++k) compileOutput(r, k);
    NetListItem* item = rows[r].item;
    Entry& entry = entries[3 * r];
    // An unwired nested graph still runs, on silence, and its output is discarded.
    if (item && !entry.active && item->kind == ampModelContainer) {
      entry.processor = item;
      entry.runAlways = true;
    }
    if (item && entry.active) {
      // Such an item gets the graph's input channel 0 on this pin while processing, whatever the
      // wiring says.
      entry.chainInput = item->getChainInputChannel();
      if (entry.chainInput >= 0 && entry.chainInput < kInputChannels) chainInputEntries.push_back(3 * r);
    }
  }
  // True when input output 0 goes straight to the output; processNet then skips the input copy and
  // the output hookup.
  inputStraightToOutput = entries[0].to[0].entry == kOutputEntry;
}

// Every pin starts on a shared silence buffer and every output on a shared discard buffer. Each
// wire between entries then gets a buffer of its own. Wires to the graph output get none: the
// first entry in index order that feeds the output, and a second channel of that same entry, are
// recorded so they can write straight into the host's buffers. With fewer than two such channels,
// outputEntry stays -1.
void NetList::buildBuffers() {
  wireBuffers.clear();
  outputEntry = -1;
  const std::size_t size = static_cast<std::size_t>(std::max(blockSize, 0));
  silence.assign(size, 0.0);
  discard.assign(size, 0.0);
  inputCopy[0].assign(size, 0.0);
  inputCopy[1].assign(size, 0.0);
  for (Entry& entry : entries) {
    entry.in.fill(silence.data());
    entry.out.fill(discard.data());
  }
  int outputsFound = 0;
  // Entry 0 (the input) is skipped; processNet routes it on each block.
  for (int e = 1; e < kEntries; ++e) {
    Entry& entry = entries[e];
    if (!entry.active) continue;
    for (int c = 0; c < kOutputChannels; ++c) {
      const Destination d = entry.to[c];
      if (d.entry < 0) continue;
      if (d.entry == kOutputEntry) {
        if (outputsFound == 0) {
          outputEntry = e;
          outputChannels[0] = c;
          outputsFound = 1;
        } else if (outputsFound == 1 && e == outputEntry) {
          outputChannels[1] = c;
          outputsFound = 2;
        }
        continue;
      }
      double* buffer = wireBuffers.emplace_back(size, 0.0).data();
      entry.out[c] = buffer;
      entries[d.entry].in[d.channel] = buffer;
    }
  }
  if (outputsFound < 2) outputEntry = -1;
}

// ---- processing ---------------------------------------------------------

void NetList::setBlockSize(int size) {
  Guard guard(lock);
  blockSize = size;
  // The converters follow the new size, and buildBuffers then resizes every buffer.
  for (int r = 1; r <= count; ++r) rows[r].item->setBlockSize(size);
  monoToStereo->setBlockSize(size);
  stereoToMono->setBlockSize(size);
  buildBuffers();
}

void NetList::setSampleRate(double newRate) {
  Guard guard(lock);
  rate = newRate;
  for (int r = 1; r <= count; ++r) rows[r].item->setSampleRate(newRate);
  monoToStereo->setSampleRate(newRate);
  stereoToMono->setSampleRate(newRate);
  buildBuffers();
}

void NetList::reset() {
  Guard guard(lock);
  for (int r = 1; r <= count; ++r) rows[r].item->reset();
}

void NetList::startFadeIn(double ms) {
  // Only a held output (counter 1) can fade in. Setting the counter to 0 releases the hold.
  if (fadeOutCounter.load() != 1) return;
  Guard guard(lock);
  const std::int32_t length = fadeSamples(rate, ms);
  fadeInLength = length;
  fadeInCounter = length;
  fadeOutCounter = 0;
}

bool NetList::audioRunning() const {
  const std::int64_t last = lastBlockStart.load();
  if (last < 0) return false;
  // The blocks' own thread runs none while it waits here.
  if (lastBlockThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) return false;
  // Blocks come every blockSize / rate seconds; two periods without one (and
  // 100 ms of slack for a busy machine) mean that nobody processes.
  const double period = std::max(lastBlockLength.load(), 1) / std::max(rate.load(), 1.0);
  // Example: 512 samples at 48000 Hz is a period of 10.67 ms, giving 21.3 ms plus 100 ms of slack.
  const auto idle = std::chrono::duration<double>(2.0 * period) + std::chrono::milliseconds(100);
  return std::chrono::steady_clock::now().time_since_epoch() - std::chrono::nanoseconds(last) < idle;
}

bool NetList::startFadeOut(double ms) {
  // Refused while a fade runs or the output is held. A length of 0 leaves the counter at 0, which
  // means no fade.
  if (fadeOutCounter.load() != 0) return false;
  const std::int32_t length = fadeSamples(rate, ms);
  fadeOutLength = length;
  fadeOutCounter = length;
  return true;
}

int NetList::fadeOutAndWait(double ms, int maxWaits) {
  if (!startFadeOut(ms)) return 0;
  const std::int32_t length = fadeOutLength.load();
  int waits = 0;
  // Without an audio thread the fade would never run: the edit applies at once.
  if (length > 1) {
    // Waits in 1 ms steps until fadeOutput brings the counter down to 1, the wait limit is reached
    // or blocks stop coming.
    while (waits < maxWaits && fadeOutCounter.load() != 1 && audioRunning()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++waits;
    }
  }
  // The output is held silent from here until startFadeIn; waits is the number of 1 ms steps
  // taken.
  fadeOutCounter = 1;
  return waits;
}

void NetList::process(double** in, double** out, int n) {
  double* inputs[2] = {in[0], in[1]};
  double* outputs[2] = {out[0], out[1]};
  // Empty blocks leave no timestamp.
  if (n <= 0) return;
  lastBlockLength = n;
  lastBlockThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  lastBlockStart = std::chrono::steady_clock::now().time_since_epoch().count();
  // A held block is timestamped but does not take the lock, so an edit holding the lock does not
  // stall the audio thread.
  if (fadeOutCounter.load() == 1) {
    zero(outputs, n);
    return;
  }
  Guard guard(lock);
  if (blockSize <= 0) {
    zero(outputs, n);
    return;
  }
  // A block longer than the buffers (a rate converter that produced more)
  // runs in slices that fit.
  for (int done = 0; done < n; done += blockSize) {
    const int length = std::min(blockSize, n - done);
    double* sliceIn[2] = {inputs[0] + done, inputs[1] + done};
    double* sliceOut[2] = {outputs[0] + done, outputs[1] + done};
    processSlice(sliceIn, sliceOut, length);
  }
}

int NetList::fadeInput(double* in[2], int n) {
  const int start = fadeInCounter.load();
  if (start <= 0) return 0;
  fadeOutCounter = 0;
  // The counter returned at the start lets fadeOutput give the output the same gains.
  fadeInCounter = rampUp(in, n, start, fadeInLength.load());
  return start;
}

void NetList::processSlice(double* in[2], double* out[2], int n) {
  const int fadeInStart = fadeInput(in, n);
  switch (mode.load()) {
    case bypass:
      copyChannel(in[0], out[0], n);
      copyChannel(in[1], out[1], n);
      break;
    case mute: zero(out, n); break;
    default: processNet(in, out, n); break;
  }
  fadeOutput(out, n, fadeInStart);
}

void NetList::processNet(double* in[2], double* out[2], int n) {
  double* source[2] = {in[0], in[1]};
  const bool aliased = in[0] == out[0] || in[0] == out[1] || in[1] == out[0] || in[1] == out[1];
  // Items would otherwise read buffers that an earlier stage had already written into out.
  if (aliased && !inputStraightToOutput) {
    // Processing in place: items must read the input, not what the last stage wrote.
    for (int c = 0; c < 2; ++c) {
      std::copy(in[c], in[c] + n, inputCopy[c].data());
      source[c] = inputCopy[c].data();
    }
  }
  for (int c = 0; c < 2; ++c) {
    const Destination d = entries[0].to[c];
    // The input row has no processor: its wires are served here by copying or by pointing the
    // destination pin at the source.
    if (d.entry == kOutputEntry)
      copyChannel(source[c], out[d.channel], n);
    else if (d.entry >= 0)
      entries[d.entry].in[d.channel] = source[c];
  }
  if (!inputStraightToOutput) {
    for (int e : chainInputEntries) entries[e].in[entries[e].chainInput] = source[0];
    if (outputEntry >= 0) {
      // The output entry writes straight into the host's buffers.
      entries[outputEntry].out[outputChannels[0]] = out[0];
      entries[outputEntry].out[outputChannels[1]] = out[1];
    }
  }
  // Covers every row's item and both of its converters; forward-only wiring makes index order a
  // valid run order.
  const int last = 3 * count + 2;
  for (int e = 1; e <= last; ++e) {
    Entry& entry = entries[e];
    if ((entry.active || entry.runAlways) && entry.processor) entry.processor->process(entry.in.data(), entry.out.data(), n);
  }
  // With no complete output source, the block is silent.
  if (!inputStraightToOutput && outputEntry < 0) zero(out, n);
}

void NetList::fadeOutput(double* out[2], int n, int fadeInStart) {
  int counter = fadeOutCounter.load();
  if (counter > 1) {
    const int length = fadeOutLength.load();
    // A fade shorter than the block is placed at its end. Example: length 4, n 10: samples 6 to 9
    // get .75, .5, .25 and 0, and the counter stops at 1, holding the output silent from then on.
    const int start = counter == length && length < n ? n - length : 0;
    const int observed = counter;
    for (int i = start; i < n; ++i) {
      const double gain = static_cast<double>(counter - 1) / length;
      out[0][i] *= gain;
      out[1][i] *= gain;
      if (counter > 1) --counter;
    }
    // A fade another thread started meanwhile keeps its own counter.
    int expected = observed;
    // The new value is stored only if no other thread changed the counter meanwhile, such as a
    // wait that timed out and set 1.
    fadeOutCounter.compare_exchange_strong(expected, counter);
  } else if (fadeInStart > 0) {
    fadeOutCounter = 0;
    // Output is ramped from the same start as the input.
    rampUp(out, n, fadeInStart, fadeInLength.load());
  }
}
