// A signal graph: up to 100 items, each with two outputs wired to input pins
// of later items or of the graph's output, compiled into a processing order
// with buffers, mono/stereo converters, fades, bypass and mute.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/core/graph/TypeLibFixed.h"
#include "plugin/core/graph/NetListItem.h"

class NetList : public NetListItem {
public:
  static constexpr int kMaxItems = 100;
  static constexpr int kInitialBlockSize = 128;
  static constexpr double kInitialRate = 44100.0;
  static constexpr int kInputNode = 0;
  static constexpr int kOutputNode = 101;
  enum Mode : std::int32_t { normal = 0, bypass = 1, mute = 2 };

  struct Row {
    std::int32_t dstNode[2] = {0, 0};
    std::int32_t dstPin[2] = {0, 0};
    NetListItem* item = nullptr;  // a reference is held; null for row 0
    std::int32_t flag[2] = {0, 0};
  };

  explicit NetList(ItemControllerLink* controller = nullptr, std::string typeName = "AmpMdl");
  ~NetList() override;

  // Structure (each takes the lock).
  bool insertItem(int position, NetListItem* item, bool recompile = true);
  bool removeItem(int index, bool release = true, bool recompile = true);
  bool moveItem(int from, int to);
  bool connect(int sourceRow, int sourceOutput, int destinationNode, int destinationPin);
  bool disconnect(int row, int output);
  void setOutputFlag(int row, int output, int value);
  std::optional<std::pair<int, int>> findSource(int node, int pin) const;
  bool isSeriesLink(int row) const;
  NetListItem* getItem(int index) const;
  int getCount() const;
  Row getRow(int row) const;
  void clear(bool release = true);
  // Element 0 carries the graph input's routing; elements 1.. are inserted.
  // All or nothing: a list the graph cannot hold whole (more than 100 items,
  // a missing one) is refused (false) and the graph stays as it was.
  bool loadFromItems(const std::vector<NetListItem*>& items);
  void fillChain(FxChainBuilder& chain);

  void setMode(int mode) { this->mode.store(mode); }
  int getMode() const { return mode.load(); }
  void startFadeIn(double ms);
  // Starts a fade-out that the next blocks run, unless one runs or the graph
  // is silent already (then false).
  bool startFadeOut(double ms);
  // Starts a fade-out and waits (1 ms at a time, at most maxWaits) until it
  // has run; the graph is silent afterwards. When no audio thread has
  // processed a block lately, or the caller is the thread that processed the
  // last one (a host that changes state between its blocks), there is
  // nothing to wait for. Answers the waits.
  int fadeOutAndWait(double ms, int maxWaits);
  bool isSilent() const { return fadeOutCounter.load() == 1; }
  bool isFadingOut() const { return fadeOutCounter.load() > 1; }

  // Node queries (also used by the editor); -1 for an invalid node.
  int getNodeOutputFormat(int node, int pin) const;
  int getNodeInputFormat(int node, int pin) const;
  int getNodeOutputPins(int node) const;
  int getNodeInputPins(int node) const;

  // As an item: one stereo input and one stereo output.
  void setBlockSize(int size) override;
  void setSampleRate(double rate) override;
  void process(double** in, double** out, int n) override;
  void reset() override;
  bool buildChain(FxChainBuilder* chain) override;
  int getNumInputPins() override { return 1; }
  int getNumOutputPins() override { return 1; }
  int getInputPinFormat(int) override { return stereo; }
  int getOutputPinFormat(int) override { return stereo; }
  int getInputPinChannel(int) override { return 0; }
  int getOutputPinChannel(int) override { return 0; }
  int getChainInputChannel() override { return -1; }

private:
  static constexpr int kRows = kMaxItems + 1;
  static constexpr int kEntries = 3 * kRows;
  static constexpr int kOutputEntry = kEntries;  // a marker, never an index

  struct Destination {
    int entry = -1;
    int channel = 0;
  };
  struct Entry {
    bool active = false;
    bool runAlways = false;  // an inactive amplifier-model container still runs
    NetListItem* processor = nullptr;
    int chainInput = -1;
    std::array<Destination, kOutputChannels> to{};
    std::array<double*, kInputChannels> in{};
    std::array<double*, kOutputChannels> out{};
  };

  void compileNet();
  void compileOutput(int row, int pin);
  void buildBuffers();
  void recompile() {
    compileNet();
    buildBuffers();
  }
  void wire(int entry, int channel, int destinationEntry, int destinationChannel);
  bool validDestination(int row, int node, int pin) const;
  void copyRowToItem(int row);
  void processSlice(double* in[2], double* out[2], int n);
  void processNet(double* in[2], double* out[2], int n);
  int fadeInput(double* in[2], int n);
  void fadeOutput(double* out[2], int n, int fadeInStart);
  bool insertRow(int position, NetListItem* item);
  bool audioRunning() const;
  bool removeRow(int index, bool release);

  mutable std::recursive_mutex lock;
  std::atomic<double> rate{kInitialRate};
  std::atomic<std::int32_t> fadeInLength{132};
  std::atomic<std::int32_t> fadeOutLength{132};
  std::atomic<std::int32_t> fadeInCounter{0};
  std::atomic<std::int32_t> fadeOutCounter{0};
  std::unique_ptr<TypeLibMnSt> monoToStereo;
  std::unique_ptr<TypeLibStMn> stereoToMono;
  std::atomic<std::int32_t> mode{normal};
  std::atomic<std::int64_t> lastBlockStart{-1};  // steady clock, ns; -1 before the first block
  std::atomic<int> lastBlockLength{0};
  std::atomic<std::thread::id> lastBlockThread{};
  std::array<Row, kRows> rows{};
  int count = 0;
  int blockSize = kInitialBlockSize;

  std::array<Entry, kEntries> entries{};
  std::vector<int> chainInputEntries;
  bool inputStraightToOutput = false;
  int outputEntry = -1;  // the entry that feeds the graph's output
  int outputChannels[2] = {0, 0};
  std::vector<std::vector<double>> wireBuffers;
  std::vector<double> silence, discard;
  std::array<std::vector<double>, 2> inputCopy;
};
