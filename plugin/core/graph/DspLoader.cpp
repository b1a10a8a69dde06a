#include "plugin/core/graph/DspLoader.h"

#include <algorithm>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "common/file_names.h"
#include "common/name_validator.h"
#include "common/paths.h"
#include "plugin/core/graph/LegacyModuleNameTable.h"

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
    std::lock_guard guard(scanLock);
    scanDone = true;
    scanEnded.notify_all();
  });
}

DspLoader::~DspLoader() {
  stopRequested = true;
  // The scan may be inside a load: every module it loads is unloaded below.
  if (thread.joinable()) thread.join();
  for (Node* node = newest.exchange(nullptr); node;) {
    Node* next = node->next;
    delete node;
    node = next;
  }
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
      if (!common::is_safe_name(name)) continue;
      std::lock_guard guard(loadLock);
      // A module a lookup loaded before the scan reached it is kept as it is.
      if (!find(name)) loadModule(name);
    }
  } catch (...) {
    // A folder that cannot be listed ends the scan quietly.
  }
}

FxInstance* DspLoader::find(const std::string& name) const {
  for (Node* node = newest.load(std::memory_order_acquire); node; node = node->next)
    if (node->instance->getName() == name) return node->instance.get();
  return nullptr;
}

FxInstance* DspLoader::loadModule(const std::string& name) {
  const std::filesystem::path file = common::build_path(resources, common::linux_file_name(name + ".dll"));
  // A name no library carries (a patch from another installation) leaves
  // nothing behind: asking again looks at the folder again.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return nullptr;
  try {
    auto instance = std::make_unique<FxInstance>(file);
    FxInstance::closeEffect(instance->createEffect());
    // Published whole: lookups on other threads walk the list without a lock.
    auto* node = new Node{std::move(instance), newest.load(std::memory_order_relaxed)};
    newest.store(node, std::memory_order_release);
    return node->instance.get();
  } catch (...) {
    return nullptr;
  }
}

Y_TypeBase* DspLoader::findModule(const std::string& typeName) {
  const std::string name = mapLegacyModuleName(typeName);
  // A name from a patch record never becomes a path unless it is one plain name.
  if (!common::is_safe_name(name)) return nullptr;
  if (FxInstance* loaded = find(name)) return loaded->createEffect();
  // Without an install folder nothing is loaded, not even from the current folder.
  if (resources.empty()) return nullptr;
  FxInstance* instance = nullptr;
  {
    std::unique_lock guard(loadLock, std::try_to_lock);
    if (!guard.owns_lock()) {
      ++lookupWaits;
      guard.lock();
    }
    instance = find(name);
    if (!instance) instance = loadModule(name);
  }
  // Instances live as long as the loader: the effect is made outside the lock.
  return instance ? instance->createEffect() : nullptr;
}

void DspLoader::waitForScan() {
  std::unique_lock guard(scanLock);
  scanEnded.wait(guard, [this] { return scanDone; });
}

std::vector<std::string> DspLoader::loadedNames() const {
  std::vector<std::string> names;
  for (Node* node = newest.load(std::memory_order_acquire); node; node = node->next)
    names.push_back(node->instance->getName());
  std::reverse(names.begin(), names.end());
  return names;
}
