// A patch record from outside: checked, kept pending and applied into a patch
// of the test modules with the blank assigner; then the patch processes a
// block and writes itself back, which must give a valid record.
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/patch/MachineParameterRecord.h"
#include "plugin/core/patch/Patch.h"
#include "tests/plugin/blank_assigner.h"

namespace {

struct Modules {
  Modules() : loader(YELT_TEST_MODULES_DIR) {
    loader.waitForScan();
    fuzz_support::require_set_up(!loader.loadedNames().empty(), "no test module loads");
    setProcessDspLoader(&loader);
  }
  DspLoader loader;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Modules modules;
  // An exact-size copy: reading past the input is caught.
  std::vector<std::uint8_t> bytes(data, data + size);
  Patch patch(nullptr);
  patch.setBlockSize(32);
  BlankAssigner assigner;
  fuzz_support::reached();
  if (patch.readPatchRecord(bytes.data(), bytes.data() + bytes.size())) patch.applyPendingRecord(&assigner);
  std::vector<double> left(32, 0.25), right(32, -0.25), outL(32), outR(32);
  double* in[2] = {left.data(), right.data()};
  double* out[2] = {outL.data(), outR.data()};
  patch.process(in, out, 32);
  std::vector<std::uint8_t> written;
  if (!patch.writePatchRecord(&assigner, written)) std::abort();
  if (!checkRecordHeader(written.data(), written.data() + written.size()).valid) std::abort();
  return 0;
}
