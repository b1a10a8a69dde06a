// Shared pieces of the graph suites: a test install folder with the built
// modules, a loader registered for the process, a fake controller and
// description source.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/FxChainBuilder.h"
#include "plugin/core/graph/ItemControllerLink.h"
#include "plugin/core/graph/ItemPanel.h"
#include "plugin/core/graph/SharedProcessing.h"
#include "plugin/core/graph/TunerLib.h"
#include "plugin/core/graph/TypeResources.h"
#include "tests/support/machine_fixture.h"

namespace graphtest {

// The built module file of a type name (test family or Octave).
std::filesystem::path builtModule(const std::string& typeName);

// <machine root>/install/resources holding copies of the named modules.
std::filesystem::path makeResourcesFolder(const std::filesystem::path& root, const std::vector<std::string>& typeNames);

// Every module the family builds, plus Octave.
const std::vector<std::string>& allModuleNames();

// A loader over a folder, registered as the process's loader while it lives.
class LoaderScope {
public:
  explicit LoaderScope(const std::filesystem::path& resources, bool waitForScan = true);
  ~LoaderScope();
  DspLoader& loader() { return *owned; }

private:
  std::unique_ptr<DspLoader> owned;
};

struct FakeController : ItemControllerLink {
  TunerLib* tuner = nullptr;
  std::vector<float> pitches;
  std::vector<std::pair<NetListItem*, int>> uiUpdates;
  int patchEditedMarks = 0;
  TunerLib* getTunerLib() override { return tuner; }
  void markPatchEdited() override { ++patchEditedMarks; }
  void postTunerPitchDetect(float hz) override { pitches.push_back(hz); }
  void postUpdateUIFromDSP(NetListItem* item, std::int32_t step) override { uiUpdates.emplace_back(item, step); }
};

// Descriptions by type name; no images.
struct FakeTypeResources : TypeResources {
  std::map<std::string, std::string> descriptions;
  std::map<std::string, int> references;
  std::optional<std::string> readTypeDescription(const std::string& typeName) override {
    auto it = descriptions.find(typeName);
    return it == descriptions.end() ? std::nullopt : std::optional(it->second);
  }
  void referenceTypeImages(const std::string& typeName) override { ++references[typeName]; }
  void releaseTypeImages(const std::string& typeName) override { --references[typeName]; }
  juce::Image loadTypeImage(const std::string&, const std::string&) override { return {}; }
};

// A machine, a resources folder with every module and a scanned loader.
class GraphTest : public yelt::test::MachineTest {
protected:
  GraphTest() : resources(makeResourcesFolder(machine_.root(), allModuleNames())), scope(resources) {
    resetSharedProcessingValues();
  }
  std::filesystem::path resources;
  LoaderScope scope;
};

}  // namespace graphtest
