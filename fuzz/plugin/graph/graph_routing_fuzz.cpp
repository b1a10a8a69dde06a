// Routing rows as a patch record carries them, loaded into a graph of items
// whose pin answers come from the input too; then the graph processes a block
// and takes a few structural edits. Every buffer an item sees must be real.
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/graph/NetList.h"

namespace {

class Bytes {
public:
  Bytes(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
  std::int32_t next() {
    std::int32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::int32_t>(byte()) << (8 * i);
    return value;
  }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  bool empty() const { return at >= size; }

private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

constexpr int kBlock = 16;

// An item with whatever pin answers the input gives; it touches every
// channel it is handed.
class WildItem : public NetListItem {
public:
  explicit WildItem(Bytes& bytes) : NetListItem(nullptr, "Wild") {
    for (int& answer : answers) answer = static_cast<std::int8_t>(bytes.byte());
  }
  void setBlockSize(int) override {}
  void setSampleRate(double) override {}
  void process(double** in, double** out, int n) override {
    for (int c = 0; c < kOutputChannels; ++c)
      for (int i = 0; i < n; ++i) out[c][i] = in[c % kInputChannels][i] * 0.5 + in[4][i];
  }
  void reset() override {}
  bool buildChain(FxChainBuilder*) override { return true; }
  int getNumInputPins() override { return answers[0]; }
  int getNumOutputPins() override { return answers[1]; }
  int getInputPinFormat(int) override { return answers[2]; }
  int getOutputPinFormat(int) override { return answers[3]; }
  int getInputPinChannel(int) override { return answers[4]; }
  int getOutputPinChannel(int) override { return answers[5]; }
  int getChainInputChannel() override { return answers[6]; }

private:
  int answers[7];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const int items = bytes.byte() % 12;
  std::vector<NetListItem*> list;
  list.push_back(new WildItem(bytes));  // stands for the graph input
  for (int i = 0; i < items; ++i) list.push_back(new WildItem(bytes));
  for (NetListItem* item : list) {
    for (int k = 0; k < 2; ++k) {
      item->outNodes[k] = bytes.next();
      item->outPins[k] = bytes.next();
      item->outFlags[k] = bytes.next();
    }
  }
  NetList graph;
  graph.setBlockSize(kBlock);
  fuzz_support::reached();
  graph.loadFromItems(list);
  delete list[0];

  std::vector<double> left(3 * kBlock, 0.25), right(3 * kBlock, -0.25), outL(3 * kBlock), outR(3 * kBlock);
  double* in[2] = {left.data(), right.data()};
  double* out[2] = {outL.data(), outR.data()};
  graph.process(in, out, 3 * kBlock);
  while (!bytes.empty()) {
    switch (bytes.byte() % 5) {
      case 0: {
        auto* extra = new WildItem(bytes);
        extra->addRef();
        graph.insertItem(bytes.next(), extra);
        extra->release();
        break;
      }
      case 1: graph.removeItem(bytes.next()); break;
      case 2: graph.moveItem(bytes.next(), bytes.next()); break;
      case 3: graph.connect(bytes.next(), bytes.next(), bytes.next(), bytes.next()); break;
      default: graph.process(in, out, kBlock); break;
    }
  }
  graph.process(in, in, 3 * kBlock);
  return 0;
}
