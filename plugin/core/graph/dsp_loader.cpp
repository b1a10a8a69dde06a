#include "plugin/core/graph/dsp_loader.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "common/file_names.h"
#include "common/name_validator.h"
#include "common/paths.h"
#include "plugin/core/graph/legacy_module_names.h"

namespace {

std::atomic<DspLoader*> currentLoader{nullptr};

// Library files carry the module extension in their Linux form.
const std::string& moduleExtension() {
  static const std::string extension = std::filesystem::path(common::linux_file_name("x.dll")).extension().string();
  return extension;
}

}  // namespace

DspLoader* processDspLoader() { return currentLoader.load(); }
void setProcessDspLoader(DspLoader* loader) { currentLoader.store(loader); }

DspLoader::DspLoader(std::filesystem::path resourcesFolder) : resources(std::move(resourcesFolder)) {
  thread = std::thread([this] {
    // Linux thread names hold 15 characters.
    pthread_setname_np(pthread_self(), std::string(kThreadName).substr(0, 15).c_str());
    // The lowest priority: the scan only prepares what patches may ask for.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    run();
    std::lock_guard guard(lock);
    scanDone = true;
    scanEnded.notify_all();
  });
}

DspLoader::~DspLoader() {
  stopRequested = true;
  if (thread.joinable()) thread.join();
  std::lock_guard guard(lock);
  while (!instances.empty()) instances.pop_back();
}

void DspLoader::run() {
  started = true;
  if (resources.empty()) return;
  try {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(resources)) {
      if (item.is_regular_file() && item.path().extension() == moduleExtension())
        names.push_back(item.path().stem().string());
    }
    for (const std::string& name : names) {
      if (stopRequested) break;
      std::lock_guard guard(lock);
      if (common::is_safe_name(name)) loadModule(name);
    }
  } catch (...) {
    // A folder that cannot be listed ends the scan quietly.
  }
}

FxInstance* DspLoader::loadModule(const std::string& name) {
  try {
    auto instance = std::make_unique<FxInstance>(common::build_path(resources, common::linux_file_name(name + ".dll")));
    FxInstance::closeEffect(instance->createEffect());
    instances.push_back(std::move(instance));
    return instances.back().get();
  } catch (...) {
    return nullptr;
  }
}

Y_TypeBase* DspLoader::findModule(const std::string& typeName) {
  const std::string name = mapLegacyModuleName(typeName);
  // A name from a patch record never becomes a path unless it is one plain name.
  if (!common::is_safe_name(name)) return nullptr;
  std::lock_guard guard(lock);
  for (auto it = instances.rbegin(); it != instances.rend(); ++it)
    if ((*it)->getName() == name) return (*it)->createEffect();
  // Without an install folder nothing is loaded, not even from the current folder.
  if (resources.empty()) return nullptr;
  FxInstance* instance = loadModule(name);
  return instance ? instance->createEffect() : nullptr;
}

void DspLoader::waitForScan() {
  std::unique_lock guard(lock);
  scanEnded.wait(guard, [this] { return scanDone; });
}

std::vector<std::string> DspLoader::loadedNames() const {
  std::lock_guard guard(lock);
  std::vector<std::string> names;
  for (const auto& instance : instances) names.push_back(instance->getName());
  return names;
}
