// The processor's host face without modules: parameter mapping, clamping and
// reflection as tables, and the instance lock per thread.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>

#include "plugin/core/processor/DspMain.h"
#include "plugin/core/processor/HostParameters.h"
#include "plugin/core/processor/InstanceLock.h"
#include "tests/support/machine_fixture.h"

namespace {

TEST(HostParameterMapping, MapsByKindAfterClamping) {
  struct Case {
    int parameter;
    float value;
    int mapped;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {3, 0.4f, 0},   {3, 0.999f, 0}, {3, 1.0f, 127}, {3, 7.0f, 127}, {0, nan, 0},     {7, -1.0f, 0},
      {1, 0.4f, 51},  {1, 1.0f, 127}, {1, 0.0f, 0},   {8, -0.5f, 0},  {8, 50.0f, 127}, {8, nan, 0},
      {8, 0.99f, 126}, {9, 1.0f, 0},  {-1, 1.0f, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostParameters::mapValue(c.parameter, c.value), c.mapped) << c.parameter << " " << c.value;
  EXPECT_EQ(HostParameters::clampValue(nan), 0.0f);
  EXPECT_EQ(HostParameters::clampValue(-3.0f), 0.0f);
  EXPECT_EQ(HostParameters::clampValue(3.0f), 1.0f);
  EXPECT_EQ(HostParameters::clampValue(0.25f), 0.25f);
}

// Kind 2 offsets its index from parameter 2, so indices 0 to 4 land on 2 to 6 and any other index
// on -1. Kind 5 ignores the index, and kinds 0 and 6 have no parameter.
TEST(HostParameterMapping, ControlEventsReflectToTheirParameters) {
  struct Case {
    int kind, index, parameter;
  };
  const Case cases[] = {
      {1, 0, 8}, {2, 0, 2}, {2, 4, 6}, {2, 5, -1}, {2, -1, -1}, {3, 0, 7},
      {4, 0, 1}, {5, 0, 0}, {5, 3, 0}, {0, 0, -1}, {6, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostParameters::parameterForEvent(c.kind, c.index), c.parameter) << c.kind << "/" << c.index;
}

class Processor : public ::testing::Test {
protected:
  yelt::test::ScopedMachine machine;
};

// Two instances on this thread are allowed. A third on another thread throws while they live, and
// once both are gone a new thread may load one.
TEST_F(Processor, SecondInstanceLoadsOnTheSameThreadAndIsRefusedOnAnother) {
  auto first = std::make_unique<DspMain>();
  auto second = std::make_unique<DspMain>();
  std::string refusal;
  std::thread other([&] {
    try {
      DspMain third;
    } catch (const std::exception& error) {
      refusal = error.what();
    }
  });
  other.join();
  EXPECT_EQ(refusal, "Multiple Instance not allowed.");
  first.reset();
  second.reset();
  bool loaded = false;
  std::thread later([&] {
    DspMain fourth;
    loaded = true;
  });
  later.join();
  EXPECT_TRUE(loaded);
}

// The parameter keeps the clamped value that hostParameter returns, while its text shows the
// mapped number.
TEST_F(Processor, ParametersAreStoredClampedAndShownMapped) {
  DspMain processor;
  auto& parameters = processor.getParameters();
  ASSERT_EQ(parameters.size(), 9);
  EXPECT_EQ(parameters[3]->getName(64), "P3.4eFS2");
  parameters[3]->setValue(0.4f);
  EXPECT_FLOAT_EQ(processor.hostParameter(3), 0.4f);
  EXPECT_EQ(parameters[3]->getCurrentValueAsText(), "0");
  parameters[1]->setValue(0.4f);
  EXPECT_EQ(parameters[1]->getCurrentValueAsText(), "51");
  parameters[8]->setValue(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(processor.hostParameter(8), 0.0f);
  parameters[0]->setValue(4.0f);
  EXPECT_EQ(processor.hostParameter(0), 1.0f);
  EXPECT_EQ(processor.hostParameter(9), 0.0f);
  // Kind 2, index 4 reflects onto parameter 6 (2 + 4), and 127 stores 1.0 there.
  processor.reflectControlToHost({2, 4, 127});
  EXPECT_EQ(processor.hostParameter(6), 1.0f);
  processor.reflectControlToHost({2, 5, 127});  // no sixth foot switch
  for (int i : {2, 4, 5}) EXPECT_EQ(processor.hostParameter(i), 0.0f) << i;
  EXPECT_FLOAT_EQ(processor.hostParameter(3), 0.4f);
}

}  // namespace
