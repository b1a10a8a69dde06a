// Process-wide objects: created once on first use, even when threads race,
// and created again after they were deleted.

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/core/foundation/YLazySingleton.h"

namespace {

// Counts every Counted construction in the process; OneInstanceUntilDeleted resets it to 0 so its
// expected counts of 1 and 2 do not depend on which tests ran before.
std::atomic<int> constructed{0};

struct Counted {
  Counted() { ++constructed; }
};

// Throws on its first construction only.
std::atomic<int> throwingAttempts{0};
struct ThrowsOnce {
  ThrowsOnce() {
    // The post-increment compares the old count, so only the first attempt throws, yet both
    // attempts are counted, which is why the retry test expects 2.
    if (throwingAttempts++ == 0) throw std::runtime_error("first construction fails");
  }
};

struct SelfReferencing {
  // Asks for its own singleton while that singleton is still being built; the test expects this
  // inner call to answer null rather than construct a second one.
  SelfReferencing() : duringConstruction(YLazySingleton<SelfReferencing>::getInstance()) {}
  SelfReferencing* duringConstruction;
};

TEST(YLazySingleton, OneInstanceUntilDeleted) {
  constructed = 0;
  std::vector<std::thread> threads;
  std::atomic<Counted*> seen[8] = {};
  // Eight threads race on the first call, and each stores the pointer it received in its own
  // atomic slot for comparison after the joins.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = YLazySingleton<Counted>::getInstance(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(constructed, 1);
  for (auto& pointer : seen) EXPECT_EQ(pointer.load(), YLazySingleton<Counted>::getInstance());

  YLazySingleton<Counted>::deleteInstance();
  EXPECT_EQ(YLazySingleton<Counted>::getInstanceIfCreated(), nullptr);
  EXPECT_NE(YLazySingleton<Counted>::getInstance(), nullptr);
  EXPECT_EQ(constructed, 2);
  YLazySingleton<Counted>::deleteInstance();
}

TEST(YLazySingleton, ACallDuringConstructionAnswersNull) {
  auto* instance = YLazySingleton<SelfReferencing>::getInstance();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->duringConstruction, nullptr);
  YLazySingleton<SelfReferencing>::deleteInstance();
}

TEST(YLazySingleton, AConstructorThatThrewCanBeRetried) {
  // A constructor that throws leaves no instance behind, so the next getInstance tries again and
  // succeeds.
  EXPECT_THROW(YLazySingleton<ThrowsOnce>::getInstance(), std::runtime_error);
  EXPECT_EQ(YLazySingleton<ThrowsOnce>::getInstanceIfCreated(), nullptr);
  EXPECT_NE(YLazySingleton<ThrowsOnce>::getInstance(), nullptr);
  EXPECT_EQ(throwingAttempts, 2);
  YLazySingleton<ThrowsOnce>::deleteInstance();
}

}  // namespace
