/*
 * Installs the patch fixture's process-wide hooks and removes them again: a panel factory that
 * makes FakePanel objects, fresh shared processing values, a loader scope over a resources folder
 * holding every test module, and the alert recorder. Whole files are read and written as bytes.
 */
#include "tests/plugin/patch/patch_test_support.h"

#include <fstream>
#include <iterator>

#include "plugin/core/graph/SharedProcessing.h"

namespace patchtest {

FakePanels::FakePanels() {
  NetListItem::setPanelFactory([](NetListItem& item) -> std::unique_ptr<ItemPanel> { return std::make_unique<FakePanel>(item); });
}
FakePanels::~FakePanels() { NetListItem::setPanelFactory(nullptr); }

PatchTest::PatchTest() {
  resetSharedProcessingValues();
  resources = graphtest::makeResourcesFolder(machine_.root(), graphtest::allModuleNames());
  scope = std::make_unique<graphtest::LoaderScope>(resources);
  setAlertResponder(&alerts);
}

PatchTest::~PatchTest() {
  // The responder points at the alerts member, so it is cleared before that member is destroyed.
  setAlertResponder(nullptr);
  scope.reset();
}

recordtest::Bytes readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A stream that failed to open yields no characters, so a missing file reads as an empty vector.
  return recordtest::Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& file, const recordtest::Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace patchtest
