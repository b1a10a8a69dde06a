// The process-wide module loader: scans the resources folder on a thread of
// its own, keeps every loaded module library until it is destroyed and hands
// out a new effect for a type name.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/core/graph/FxInstance.h"

class DspLoader {
public:
  static constexpr const char* kThreadName = "Dsp Module Loading Thread";

  // Starts the scan at once. An empty folder means there is no install
  // folder: nothing is scanned and no module is ever loaded.
  explicit DspLoader(std::filesystem::path resourcesFolder);
  // Stops the scan between two modules, waits for it, then unloads every
  // module, the newest first. Effects handed out must be closed before.
  virtual ~DspLoader();

  DspLoader(const DspLoader&) = delete;
  DspLoader& operator=(const DspLoader&) = delete;

  // A new effect of the named type, or null. Names that are not plain file
  // names bind nothing. Safe from any thread.
  Y_TypeBase* findModule(const std::string& typeName);

  // Blocks until the scan has ended (tests and benchmarks).
  void waitForScan();
  // Type names of the loaded libraries, oldest first (failed ones included).
  std::vector<std::string> loadedNames() const;

private:
  void run();  // the loading thread
  FxInstance* loadModule(const std::string& name);  // lock held

  const std::filesystem::path resources;
  mutable std::mutex lock;
  std::vector<std::unique_ptr<FxInstance>> instances;
  std::atomic<bool> started{false};
  std::atomic<bool> stopRequested{false};
  bool scanDone = false;
  std::condition_variable scanEnded;
  std::thread thread;
};

// The loader of this process (set by its owner); null when none exists.
DspLoader* processDspLoader();
void setProcessDspLoader(DspLoader* loader);
