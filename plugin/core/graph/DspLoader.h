// The process-wide module loader: scans the resources folder on a thread of
// its own, keeps every loaded module library until it is destroyed and hands
// out a new effect for a type name.
//
// Threads and locks: findModule may be called from any thread, the audio
// thread included. Loaded modules are published on a list that lookups walk
// without a lock; only loading (dlopen and the probe) is serialised by
// loadLock, which the scan takes for one module at a time. So a lookup of a
// loaded type never waits for the scan; one of a type not yet loaded waits
// for the module being loaded, then loads its own.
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
  // Stops the scan between two modules, waits for it to end, then unloads
  // every module, the newest first. Effects handed out must be closed before.
  virtual ~DspLoader();

  DspLoader(const DspLoader&) = delete;
  DspLoader& operator=(const DspLoader&) = delete;

  // A new effect of the named type, or null. Names that are not plain file
  // names bind nothing; a name without a library file is not remembered, so
  // a module installed later is found. Safe from any thread.
  Y_TypeBase* findModule(const std::string& typeName);

  // Blocks until the scan has ended (tests and benchmarks).
  void waitForScan();
  // Type names of the loaded libraries, oldest first (failed ones included).
  std::vector<std::string> loadedNames() const;
  // How often a lookup had to wait for another thread's load.
  int lookupWaitCount() const { return lookupWaits.load(); }

private:
  struct Node {
    std::unique_ptr<FxInstance> instance;
    Node* next;
  };

  void run();  // the loading thread
  FxInstance* find(const std::string& name) const;
  FxInstance* loadModule(const std::string& name);  // loadLock held

  const std::filesystem::path resources;
  std::atomic<Node*> newest{nullptr};  // published modules, newest first
  std::mutex loadLock;
  std::atomic<int> lookupWaits{0};
  std::atomic<bool> started{false};
  std::atomic<bool> stopRequested{false};
  std::mutex scanLock;
  bool scanDone = false;
  std::condition_variable scanEnded;
  std::thread thread;
};

// The loader of this process (set by its owner); null when none exists.
DspLoader* processDspLoader();
void setProcessDspLoader(DspLoader* loader);
