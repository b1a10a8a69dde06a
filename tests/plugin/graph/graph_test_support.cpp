/*
 * Implements the graph suites' helpers. They resolve a type name to its built module file and
 * build an install resources folder of copies. They list every test-family module plus Octave, and
 * provide a scope that owns a loader and registers it as the process's loader.
 */
#include "tests/plugin/graph/graph_test_support.h"

#include "tools/testmodules/test_module_kinds.h"

namespace graphtest {

std::filesystem::path builtModule(const std::string& typeName) {
  // Octave's path comes from its own build definition, while every other name is looked up in the
  // test modules folder.
  if (typeName == "Octave") return YELT_OCTAVE_MODULE;
  return std::filesystem::path(YELT_TEST_MODULES_DIR) / (typeName + ".so");
}

std::filesystem::path makeResourcesFolder(const std::filesystem::path& root, const std::vector<std::string>& typeNames) {
  const std::filesystem::path resources = root / "install" / "resources";
  std::filesystem::create_directories(resources);
  for (const std::string& name : typeNames)
    std::filesystem::copy_file(builtModule(name), resources / (name + ".so"),
                               std::filesystem::copy_options::overwrite_existing);
  return resources;
}

const std::vector<std::string>& allModuleNames() {
  // Built once on first use; a function-local static is initialised safely even when first reached
  // from several threads.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all{"Octave"};
    for (const testmodules::Kind& kind : testmodules::kKinds) all.emplace_back(kind.name);
    return all;
  }();
  return names;
}

LoaderScope::LoaderScope(const std::filesystem::path& resources, bool waitForScan)
    : owned(std::make_unique<DspLoader>(resources)) {
  // Waiting before registering means process-wide lookups meet a finished scan whenever the caller
  // asked for one.
  if (waitForScan) owned->waitForScan();
  setProcessDspLoader(owned.get());
}

LoaderScope::~LoaderScope() {
  // Unregistered before destruction, so no process-wide lookup reaches a loader that is being
  // destroyed.
  setProcessDspLoader(nullptr);
  owned.reset();
}

}  // namespace graphtest
