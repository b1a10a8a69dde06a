/*
 * Tests how a NetList routes its rows: each row stores a destination node and pin per output, row
 * 0 being the graph input and node 101 the output. The NetListRouting fixture makes items, reads
 * wires back with getRow through out(), and collects output 0 of every row with firstOutputs().
 * The tests insert, remove, connect, move, load and clear items and compare the wires after each
 * step. A second fixture installs a recording panel factory so fillChain, buildChain and parameter
 * refreshes can be checked.
 */
#include <gtest/gtest.h>

#include "plugin/core/graph/NetList.h"
#include "tests/plugin/graph/graph_test_support.h"

namespace {

// One destination as a row stores it; operator== and operator<< let gtest compare vectors of wires
// and print them when a check fails.
struct Wire {
  int node, pin;
};
bool operator==(const Wire& a, const Wire& b) { return a.node == b.node && a.pin == b.pin; }
std::ostream& operator<<(std::ostream& o, const Wire& w) { return o << "(" << w.node << "," << w.pin << ")"; }

class NetListRouting : public graphtest::GraphTest {
protected:
  TypeLib* item(const char* name = "PatchLvl") { return new TypeLib(name, nullptr, true, false); }
  // Row 0 is the input row, so out(0) is where the graph input goes.
  Wire out(int row, int output = 0) const {
    const NetList::Row r = graph.getRow(row);
    return {r.dstNode[output], r.dstPin[output]};
  }
  // Output 0 of every row, input row first.
  std::vector<Wire> firstOutputs() const {
    std::vector<Wire> wires;
    // The loop runs to getCount() inclusive because there is one row per item plus the input row:
    // an empty graph yields exactly one wire.
    for (int r = 0; r <= graph.getCount(); ++r) wires.push_back(out(r));
    return wires;
  }
  NetList graph;
};

TEST_F(NetListRouting, InsertingSplicesIntoThePathLeavingTheRow) {
  struct Step {
    int position;
    std::vector<Wire> expected;
  };
  // Inserting at position p puts the item at row p+1 in the path that left row p. For example, the
  // third step inserts at 0 into input->1->2->101, and the old rows shift up to give
  // input->1->2->3->101.
  const Step steps[] = {
      {0, {{1, 0}, {101, 0}}},
      {1, {{1, 0}, {2, 0}, {101, 0}}},
      {0, {{1, 0}, {2, 0}, {3, 0}, {101, 0}}},
      {3, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {101, 0}}},
  };
  EXPECT_EQ(firstOutputs(), (std::vector<Wire>{{101, 0}}));
  for (const Step& step : steps) {
    ASSERT_TRUE(graph.insertItem(step.position, item()));
    EXPECT_EQ(firstOutputs(), step.expected) << "insert at " << step.position;
  }
}

TEST_F(NetListRouting, BadPositionsAreRefused) {
  TypeLib* a = item();
  ASSERT_TRUE(graph.insertItem(0, a));
  std::unique_ptr<TypeLib> spare(item());
  // With one item, only 0 and 1 (append) are valid positions. spare stays owned by its unique_ptr,
  // which frees it after the refused inserts.
  for (int position : {-1, -2, -100, 2, 50}) EXPECT_FALSE(graph.insertItem(position, spare.get())) << position;
  EXPECT_FALSE(graph.insertItem(0, nullptr));
  for (int index : {-1, -7, 1, 100}) EXPECT_FALSE(graph.removeItem(index)) << index;
  // A refused move keeps the item where it was.
  for (auto [from, to] : {std::pair{0, 5}, {0, -1}, {-3, 0}, {1, 0}}) EXPECT_FALSE(graph.moveItem(from, to));
  EXPECT_EQ(graph.getCount(), 1);
  EXPECT_EQ(graph.getItem(0), a);
}

TEST_F(NetListRouting, The101stInsertIsRefused) {
  // "NoSuchType" fills the graph cheaply: the test only needs the item count.
  for (int i = 0; i < NetList::kMaxItems; ++i) ASSERT_TRUE(graph.insertItem(i, item("NoSuchType")));
  std::unique_ptr<TypeLib> extra(item("NoSuchType"));
  // Position 50 is in range, so the refusal comes from the graph being full.
  EXPECT_FALSE(graph.insertItem(50, extra.get()));
  EXPECT_EQ(graph.getCount(), NetList::kMaxItems);
  EXPECT_EQ(out(NetList::kMaxItems), (Wire{101, 0}));
}

TEST_F(NetListRouting, RemovingReconnectsPin0FeedersAndDropsOtherPins) {
  // input -> A -> T pin 0, B -> T pin 1, T -> output
  TypeLib* a = item("TestCabi");
  TypeLib* b = item("TestCabi");
  TypeLib* t = item("TestTwoInTwoOut");
  ASSERT_TRUE(graph.insertItem(0, a));
  ASSERT_TRUE(graph.insertItem(1, b));
  ASSERT_TRUE(graph.insertItem(2, t));  // A -> B -> T -> output
  // connect(row, output, node, pin): here row 1 (A) feeds row 3 (T) pin 0, and row 2 (B) feeds T
  // pin 1.
  ASSERT_TRUE(graph.connect(1, 0, 3, 0));
  ASSERT_TRUE(graph.connect(2, 0, 3, 1));
  EXPECT_EQ(out(2), (Wire{3, 1}));
  // Removing T hands its destination to A, which fed pin 0. B fed pin 1 and is left unwired, which
  // reads as {0,0}.
  ASSERT_TRUE(graph.removeItem(2));
  EXPECT_EQ(graph.getCount(), 2);
  EXPECT_EQ(out(1), (Wire{101, 0}));
  EXPECT_EQ(out(2), (Wire{0, 0}));
  ASSERT_TRUE(graph.removeItem(0));
  // The input fed A on pin 0, so removing A sends the input straight to the output.
  EXPECT_EQ(out(0), (Wire{101, 0}));
}

TEST_F(NetListRouting, RemovingAnItemInSeriesBypassesIt) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(graph.insertItem(i, item()));
  NetListItem* last = graph.getItem(2);
  // Row 1 now feeds what used to be row 3, which becomes row 2; the third item moves down to index
  // 1.
  ASSERT_TRUE(graph.removeItem(1));
  EXPECT_EQ(firstOutputs(), (std::vector<Wire>{{1, 0}, {2, 0}, {101, 0}}));
  EXPECT_EQ(graph.getItem(1), last);
}

TEST_F(NetListRouting, ANewWireIntoAPinReplacesTheOldOne) {
  ASSERT_TRUE(graph.insertItem(0, item()));
  ASSERT_TRUE(graph.insertItem(1, item()));
  ASSERT_TRUE(graph.connect(0, 0, 2, 0));  // input now feeds row 2 pin 0
  EXPECT_EQ(out(0), (Wire{2, 0}));
  // Row 1 used to feed row 2 pin 0; the new wire into that pin displaces it.
  EXPECT_EQ(out(1), (Wire{0, 0}));
  // findSource answers with the feeding row and output, or with nothing for a pin no wire reaches.
  EXPECT_EQ(graph.findSource(2, 0), std::make_optional(std::pair{0, 0}));
  EXPECT_FALSE(graph.findSource(1, 0).has_value());
  // Backward wires, foreign pins and absent outputs are refused.
  EXPECT_FALSE(graph.connect(2, 0, 1, 0));
  EXPECT_FALSE(graph.connect(1, 0, 101, 1));
  EXPECT_FALSE(graph.connect(1, 0, 2, 3));
  EXPECT_FALSE(graph.connect(0, 1, 101, 0));
  EXPECT_FALSE(graph.connect(3, 0, 101, 0));
}

TEST_F(NetListRouting, SeriesLinksAndFlags) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(graph.insertItem(i, item()));
  EXPECT_TRUE(graph.isSeriesLink(0));
  EXPECT_TRUE(graph.isSeriesLink(1));
  EXPECT_FALSE(graph.isSeriesLink(3));  // the last row has no next row
  ASSERT_TRUE(graph.connect(0, 0, 3, 0));
  // Connecting the input to row 3 pin 0 displaces row 2's wire, so row 2 no longer links to the
  // next row.
  EXPECT_FALSE(graph.isSeriesLink(2));  // row 3 is fed from elsewhere
  // The stored flag is the opposite of the value passed: 0 stores 1 and 1 stores 0.
  graph.setOutputFlag(1, 0, 0);
  EXPECT_EQ(graph.getRow(1).flag[0], 1);
  graph.setOutputFlag(1, 0, 1);
  EXPECT_EQ(graph.getRow(1).flag[0], 0);
}

TEST_F(NetListRouting, MovingKeepsTheItem) {
  TypeLib* items[3] = {item(), item(), item()};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(graph.insertItem(i, items[i]));
  // The move ends at index 1, not 2, so the target counts positions as they were before the item
  // was taken out. Moving to the same index succeeds and changes nothing.
  ASSERT_TRUE(graph.moveItem(0, 2));
  EXPECT_EQ(graph.getItem(0), items[1]);
  EXPECT_EQ(graph.getItem(1), items[0]);
  EXPECT_EQ(graph.getItem(2), items[2]);
  ASSERT_TRUE(graph.moveItem(2, 0));
  EXPECT_EQ(graph.getItem(0), items[2]);
  EXPECT_EQ(graph.getCount(), 3);
  EXPECT_TRUE(graph.moveItem(1, 1));
}

// Routing as stored in a patch: element 0 is the graph input's row.
struct Routing {
  // Node and pin of output 0, then of output 1.
  int node0, pin0, node1, pin1;
};

TEST_F(NetListRouting, LoadingRoutingAcceptsOnlyForwardWiresToPinsThatExist) {
  // Row 1 takes row 3 pin 0 first, so row 2's wire to the same pin is dropped. Node -1 loads as
  // 101.
  const Routing stored[] = {
      {1, 0, 2, 0},    // the input has one output: its second is dropped
      {-1, 0, 3, 0},   // -1 is the graph output; TwoInTwoOut has two outputs
      {3, 0, 150, 0},  // to row 3 pin 0 taken by row 1 already; node 150 does not exist
      {1, 0, 101, 2},  // backward; the output has one pin
  };
  std::vector<NetListItem*> items = {new TypeLib("", nullptr, false, false), item("TestTwoInTwoOut"), item("TestCabi"),
                                     item("TestCabi")};
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i]->outNodes[0] = stored[i].node0;
    items[i]->outPins[0] = stored[i].pin0;
    items[i]->outNodes[1] = stored[i].node1;
    items[i]->outPins[1] = stored[i].pin1;
    // Each element sets output 0's flag; row 2's flag is kept even though its wire is dropped.
    items[i]->outFlags[0] = 1;
  }
  graph.loadFromItems(items);
  // Element 0 gives only the input row's routing and is not stored as an item, so the test frees
  // it; the graph keeps the other three.
  delete items[0];
  ASSERT_EQ(graph.getCount(), 3);
  EXPECT_EQ(out(0, 0), (Wire{1, 0}));
  EXPECT_EQ(out(0, 1), (Wire{0, 0}));
  EXPECT_EQ(out(1, 0), (Wire{101, 0}));
  EXPECT_EQ(out(1, 1), (Wire{3, 0}));
  EXPECT_EQ(out(2, 0), (Wire{0, 0}));
  EXPECT_EQ(out(3, 0), (Wire{0, 0}));
  EXPECT_EQ(graph.getRow(2).flag[0], 1);
}

// Each element's routing names rows by their place in the list, so a list
// the graph cannot take whole is refused whole: with a row left out, every
// wire after it would land one row off.
TEST_F(NetListRouting, AListTheGraphCannotHoldWholeIsRefusedAndChangesNothing) {
  // The input's element, then `count` items in series to the output; the
  // element at `missing` left null.
  const auto seriesList = [&](int count, int missing) {
    // Element 0 routes the input to row 1, and each item sends output 0 to the next row. The last
    // one sends it to -1, which loads as the graph output.
    std::vector<NetListItem*> items{new TypeLib("", nullptr, false, false)};
    items[0]->outNodes[0] = 1;
    for (int i = 1; i <= count; ++i) {
      TypeLib* element = i == missing ? nullptr : item();
      if (element) element->outNodes[0] = i < count ? i + 1 : -1;
      items.push_back(element);
    }
    return items;
  };
  // The input is wired past row 1 so that any change to the routing from a refused load would show
  // in firstOutputs.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(graph.insertItem(i, item()));
  ASSERT_TRUE(graph.connect(0, 0, 2, 0));
  const std::vector<Wire> before = firstOutputs();
  const NetListItem* firstItem = graph.getItem(0);
  struct Case {
    const char* what;
    int count;
    int missing;
  };
  const Case cases[] = {
      {"one item more than the graph holds", NetList::kMaxItems + 1, -1},
      {"a missing item among them", 3, 2},
  };
  for (const Case& c : cases) {
    const std::vector<NetListItem*> items = seriesList(c.count, c.missing);
    EXPECT_FALSE(graph.loadFromItems(items)) << c.what;
    // After a refused load the test deletes every element, items included, since the graph kept
    // none of them.
    for (NetListItem* element : items) delete element;
    EXPECT_EQ(graph.getCount(), 2) << c.what;
    EXPECT_EQ(graph.getItem(0), firstItem) << c.what;
    EXPECT_EQ(firstOutputs(), before) << c.what;
  }
  // As many as it holds are taken whole.
  const std::vector<NetListItem*> fits = seriesList(NetList::kMaxItems, -1);
  // On success the graph keeps the items, so only element 0 is deleted here.
  EXPECT_TRUE(graph.loadFromItems(fits));
  delete fits[0];
  ASSERT_EQ(graph.getCount(), NetList::kMaxItems);
  EXPECT_EQ(graph.getItem(NetList::kMaxItems - 1), fits.back());
  EXPECT_EQ(out(NetList::kMaxItems - 1), (Wire{NetList::kMaxItems, 0}));
  EXPECT_EQ(out(NetList::kMaxItems), (Wire{NetList::kOutputNode, 0}));
}

TEST_F(NetListRouting, ClearingGoesBackToInputToOutput) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(graph.insertItem(i, item()));
  graph.clear();
  EXPECT_EQ(graph.getCount(), 0);
  EXPECT_EQ(firstOutputs(), (std::vector<Wire>{{101, 0}}));
}

}  // namespace

namespace {

// Records each step passed to refreshValues and the last series-link state it was given.
struct RecordingPanel : ItemPanel {
  std::vector<int> refreshed;
  bool seriesLink = false;
  void refreshValues(std::int32_t step, bool) override { refreshed.push_back(step); }
  void setSeriesLink(bool linked) override { seriesLink = linked; }
};

// Collects every item added with its FxState, and the input routing set on the chain.
struct RecordingChain : FxChainBuilder {
  std::vector<std::pair<NetListItem*, FxState>> added;
  int inputNode = -1, inputPin = -1, inputFlag = -1;
  void add(ItemPanel*, NetListItem* item, const FxState& state) override { added.emplace_back(item, state); }
  void setInputRouting(std::int32_t node, std::int32_t pin, std::int32_t flag) override {
    inputNode = node;
    inputPin = pin;
    inputFlag = flag;
  }
};

class NetListChainViews : public NetListRouting {
protected:
  // Every item's panel comes from this factory while the test runs; the destructor resets it so
  // later tests do not build recording panels.
  NetListChainViews() {
    NetListItem::setPanelFactory([](NetListItem&) -> std::unique_ptr<ItemPanel> { return std::make_unique<RecordingPanel>(); });
  }
  ~NetListChainViews() override { NetListItem::setPanelFactory(nullptr); }
};

TEST_F(NetListChainViews, FillingAChainCopiesRoutingAndMarksSeriesLinks) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(graph.insertItem(i, item()));
  ASSERT_TRUE(graph.connect(1, 0, 3, 0));  // row 1 skips row 2
  graph.setOutputFlag(0, 0, 0);
  RecordingChain chain;
  graph.fillChain(chain);
  ASSERT_EQ(chain.added.size(), 3u);
  EXPECT_EQ(chain.added[0].second.dstNode[0], 3);
  // Row 2's wire into row 3 pin 0 was displaced by row 1's, so row 2 has no destination.
  EXPECT_EQ(chain.added[1].second.dstNode[0], 0);
  EXPECT_EQ(chain.added[2].second.dstNode[0], 101);
  // fillChain also writes each row's routing back into the item's own outNodes.
  EXPECT_EQ(graph.getItem(0)->outNodes[0], 3);
  EXPECT_EQ(chain.inputNode, 1);
  // setOutputFlag(0, 0, 0) stored flag 1, and that stored value is what the chain receives.
  EXPECT_EQ(chain.inputFlag, 1);
  EXPECT_FALSE(static_cast<RecordingPanel*>(graph.getItem(0)->getPanel())->seriesLink);
  // Row 1 skips row 2 and row 2 is unwired, so neither panel is marked as a series link.
  EXPECT_FALSE(static_cast<RecordingPanel*>(graph.getItem(1)->getPanel())->seriesLink);
  RecordingChain recursive;
  EXPECT_TRUE(graph.buildChain(&recursive));
  EXPECT_EQ(recursive.added.size(), 3u);
}

TEST_F(NetListChainViews, ModuleRequestsRefreshThePanel) {
  graphtest::FakeController controller;
  auto item = std::make_unique<TypeLib>("TestAllParams", &controller, true, false);
  auto* panel = static_cast<RecordingPanel*>(item->createTypeUI());
  ASSERT_NE(panel, nullptr);
  // A second call returns the same panel rather than making a new one.
  EXPECT_EQ(item->createTypeUI(), panel);
  item->setParamStep(10, 300, true);
  // A step of 300 on parameter 10 reaches the panel as 100, and the controller receives exactly
  // one UI update.
  EXPECT_EQ(panel->refreshed, std::vector<int>{100});
  EXPECT_EQ(controller.uiUpdates.size(), 1u);
}

}  // namespace
