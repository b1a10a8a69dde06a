// A host reaches every listed operation of a module through the shared
// interface header, and the export behaves as hosts rely on.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "plugin/core/graph/FxInstance.h"
#include "tests/modules/probe_ids.h"

namespace {

// Each notify call is stored with the listener's mode at that moment, and the tests compare that
// mode with the probe ids.
struct RecordingListener : Y_VstListner {
  std::vector<std::pair<std::int32_t, float>> calls;
  void notify(float value) override { calls.emplace_back(mode, value); }
};

// The fixture loads the probe module, creates one effect and attaches the listener. TearDown
// closes the effect while the library member still exists, because members are destroyed only
// after TearDown.
class ProbeModule : public ::testing::Test {
protected:
  void SetUp() override {
    library = std::make_unique<FxInstance>(PROBE_MODULE_PATH);
    ASSERT_TRUE(library->hasEntry());
    effect = library->createEffect();
    ASSERT_TRUE(effect);
    // Attaching a listener is itself reported, which is why the tests clear the recorded calls
    // before checking them.
    effect->setListener(&listener);
  }
  void TearDown() override { FxInstance::closeEffect(effect); }

  std::unique_ptr<FxInstance> library;
  Y_TypeBase* effect = nullptr;
  RecordingListener listener;
};

struct OperationCase {
  const char* name;
  std::int32_t id;
  std::function<float(Y_TypeBase&)> call;  // answers what the host got back
  float expected;
};

TEST_F(ProbeModule, HostReachesEveryListedOperation) {
  // These buffers are static so the capture-less lambdas below can reach them. The probe turns
  // input 4 into 12 on the float path and into 8 on the double path.
  static float fin[4] = {1, 2, 3, 4}, fout[4];
  static double din[4] = {1, 2, 3, 4}, dout[4];
  // The order of the cases matters: getParameter expects the 0.75 that the setParameter case
  // stored just before it.
  const OperationCase cases[] = {
      {"dispatcher", probe::dispatcher,
       [](Y_TypeBase& e) { char t[65] = {}; return static_cast<float>(e.dispatcher(effGetVstVersion, 0, 0, t, 0)); },
       2400},
      {"setSampleRate", probe::setSampleRate, [](Y_TypeBase& e) { e.setSampleRate(48000.0f); return 0.0f; }, 0},
      {"setBlockSize", probe::setBlockSize, [](Y_TypeBase& e) { e.setBlockSize(256); return 0.0f; }, 0},
      {"processReplacing", probe::processReplacing,
       [](Y_TypeBase& e) { float* i = fin; float* o = fout; e.processReplacing(&i, &o, 4); return fout[3]; }, 12},
      {"processDoubleReplacing", probe::processDoubleReplacing,
       [](Y_TypeBase& e) {
         double* i = din; double* o = dout;
         e.processDoubleReplacing(&i, &o, 4);
         return static_cast<float>(dout[3]);
       },
       8},
      {"setParameter", probe::setParameter, [](Y_TypeBase& e) { e.setParameter(1, 0.75f); return 0.0f; }, 0},
      {"getParameter", probe::getParameter, [](Y_TypeBase& e) { return e.getParameter(1); }, 0.75f},
      {"getAeffect", probe::getAeffect,
       [](Y_TypeBase& e) { return e.getAeffect()->object == static_cast<AudioEffect*>(&e) ? 1.0f : 0.0f; }, 1},
      {"getParameterProperties", probe::getParameterProperties,
       [](Y_TypeBase& e) {
         YParameterProperties record{};
         bool ok = e.getParameterProperties(1, &record.properties);
         // The case passes only if the call succeeds and moduleBytes[3] of the same record reads
         // 9. Otherwise -1 comes back, which never equals the expected 0.5.
         return ok && record.moduleBytes[3] == 9 ? record.properties.stepFloat : -1.0f;
       },
       0.5f},
      {"getNumInputPins", probe::getNumInputPins, [](Y_TypeBase& e) { return float(e.getNumInputPins()); }, 3},
      {"getNumOutputPins", probe::getNumOutputPins, [](Y_TypeBase& e) { return float(e.getNumOutputPins()); }, 4},
      {"getInputPinFormat", probe::getInputPinFormat, [](Y_TypeBase& e) { return float(e.getInputPinFormat(1)); }, 11},
      {"getOutputPinFormat", probe::getOutputPinFormat, [](Y_TypeBase& e) { return float(e.getOutputPinFormat(1)); }, 21},
      {"getInputPinChannel", probe::getInputPinChannel, [](Y_TypeBase& e) { return float(e.getInputPinChannel(2)); }, 32},
      {"getOutputPinChannel", probe::getOutputPinChannel, [](Y_TypeBase& e) { return float(e.getOutputPinChannel(2)); }, 42},
      {"getChainInputChannel", probe::getChainInputChannel, [](Y_TypeBase& e) { return float(e.getChainInputChannel()); }, 5},
      {"getParameterDisplayForValue", probe::getParameterDisplayForValue,
       [](Y_TypeBase& e) {
         char t[65] = {};
         e.getParameterDisplayForValue(1, 0.5f, t);
         return std::strcmp(t, "1:0.50") == 0 ? 1.0f : 0.0f;
       },
       1},
      {"getTypeFlag", probe::getTypeFlag, [](Y_TypeBase& e) { return float(e.getTypeFlag()); }, 77},
      {"setTapTime", probe::setTapTime, [](Y_TypeBase& e) { e.setTapTime(0.25f); return 0.0f; }, 0},
  };
  // Every operation must report exactly one call with its own id. The ASSERT stops the loop before
  // calls[0] is read from an empty vector.
  for (const OperationCase& c : cases) {
    listener.calls.clear();
    EXPECT_EQ(c.call(*effect), c.expected) << c.name;
    ASSERT_EQ(listener.calls.size(), 1u) << c.name;
    EXPECT_EQ(listener.calls[0].first, c.id) << c.name;
  }
}

// The new listener sees only its own setListener report, and after detaching, getTypeFlag notifies
// no one. The fixture listener is reattached so TearDown does not report to the local listener
// after it has been destroyed.
TEST_F(ProbeModule, ListenerCanBeReplacedAndDetached) {
  RecordingListener other;
  effect->setListener(&other);
  ASSERT_EQ(other.calls.size(), 1u);
  EXPECT_EQ(other.calls[0].first, probe::setListener);
  effect->setListener(nullptr);
  effect->getTypeFlag();
  EXPECT_EQ(other.calls.size(), 1u);
  effect->setListener(&listener);
}

// Calls made through the AEffect record's function pointers reach the effect. effSetSampleRate,
// carried in the float argument, and effSetBlockSize, carried in the value argument, each show up
// as a dispatcher call followed by the matching method.
TEST_F(ProbeModule, EffectRecordEntriesReachTheEffect) {
  AEffect* record = effect->getAeffect();
  listener.calls.clear();
  record->setParameter(record, 0, 0.25f);
  EXPECT_EQ(record->getParameter(record, 0), 0.25f);
  double in[2] = {0.5, -1}, out[2] = {};
  double* i = in;
  double* o = out;
  record->processDoubleReplacing(record, &i, &o, 2);
  EXPECT_EQ(out[1], -2.0);
  record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, 96000.0f);
  record->dispatcher(record, effSetBlockSize, 0, 128, nullptr, 0.0f);
  std::vector<std::int32_t> ids;
  for (auto& call : listener.calls) ids.push_back(call.first);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{probe::setParameter, probe::getParameter, probe::processDoubleReplacing,
                                            probe::dispatcher, probe::setSampleRate, probe::dispatcher,
                                            probe::setBlockSize}));
}

// Closing reports getAeffect, then dispatcher, then destructor. effect is set to null so TearDown
// passes nullptr, which EachCallCreatesAnIndependentEffect shows closeEffect accepts.
TEST_F(ProbeModule, CloseDeletesTheEffect) {
  listener.calls.clear();
  FxInstance::closeEffect(effect);
  effect = nullptr;
  std::vector<std::int32_t> ids;
  for (auto& call : listener.calls) ids.push_back(call.first);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{probe::getAeffect, probe::dispatcher, probe::destructor}));
  // The dispatcher's recorded value is the opcode it received, which is effClose here.
  EXPECT_EQ(listener.calls[1].second, float(effClose));
}

int versionCalls = 0;
// This host answers 0 to every request and counts only version queries made with a null effect.
VstIntPtr noHost(AEffect* effect, int opcode, int, VstIntPtr, void*, float) {
  if (opcode == audioMasterVersion && effect == nullptr) ++versionCalls;
  return 0;
}

class ModuleExport : public ::testing::TestWithParam<const char*> {};

TEST_P(ModuleExport, BothNamesResolveToOneAddress) {
  void* handle = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle) << dlerror();
  void* primary = dlsym(handle, "YTypeIF");
  void* alternate = dlsym(handle, "getinterface");
  EXPECT_TRUE(primary);
  EXPECT_EQ(primary, alternate);
  dlclose(handle);
}

// When the host answers 0 to the version query, the entry asks exactly once and returns null. A
// null host also yields null.
TEST_P(ModuleExport, VersionAnswerZeroGivesNoEffect) {
  void* handle = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle) << dlerror();
  auto entry = reinterpret_cast<YTypeIFEntry>(dlsym(handle, "YTypeIF"));
  ASSERT_TRUE(entry);
  versionCalls = 0;
  EXPECT_EQ(entry(noHost), nullptr);
  EXPECT_EQ(versionCalls, 1);
  EXPECT_EQ(entry(nullptr), nullptr);
  dlclose(handle);
}

// Distinct parameter values on the two effects must not leak between them, and closeEffect must
// also accept nullptr.
TEST_P(ModuleExport, EachCallCreatesAnIndependentEffect) {
  FxInstance library(GetParam());
  Y_TypeBase* first = library.createEffect();
  Y_TypeBase* second = library.createEffect();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  first->setParameter(1, 0.5f);
  second->setParameter(1, 0.125f);
  EXPECT_EQ(first->getParameter(1), 0.5f);
  FxInstance::closeEffect(first);
  FxInstance::closeEffect(second);
  FxInstance::closeEffect(nullptr);
}

// A path containing "Octave" is named Octave and any other path is named Probe.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleExport, ::testing::Values(OCTAVE_MODULE_PATH, PROBE_MODULE_PATH),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).find("Octave") != std::string::npos ? "Octave" : "Probe";
                         });

// This scans /proc/self/maps, which is Linux only, for any line containing the path as a
// substring.
bool mapped(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(file) != std::string::npos) return true;
  return false;
}

// The module stays mapped after its effect is closed and is unmapped only when the FxInstance is
// destroyed.
TEST(OctaveModule, UnloadingUnmapsTheModule) {
  auto library = std::make_unique<FxInstance>(OCTAVE_MODULE_PATH);
  FxInstance::closeEffect(library->createEffect());
  ASSERT_TRUE(mapped(OCTAVE_MODULE_PATH));
  library.reset();
  EXPECT_FALSE(mapped(OCTAVE_MODULE_PATH));
}

// The Octave module reports one input pin, pin format 1 on both sides, chain input channel -1 and
// type flag 1. Parameter 2 is named through effGetParamName into a 65-byte buffer.
TEST(OctaveModule, ExtensionAnswersThroughTheHost) {
  FxInstance library(OCTAVE_MODULE_PATH);
  Y_TypeBase* effect = library.createEffect();
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->getInputPinFormat(0), 1);
  EXPECT_EQ(effect->getOutputPinFormat(0), 1);
  EXPECT_EQ(effect->getNumInputPins(), 1);
  EXPECT_EQ(effect->getChainInputChannel(), -1);
  EXPECT_EQ(effect->getTypeFlag(), 1);
  char name[65] = {};
  effect->dispatcher(effGetParamName, 2, 0, name, 0.0f);
  EXPECT_STREQ(name, "2oct Lvl");
  FxInstance::closeEffect(effect);
}

}  // namespace
