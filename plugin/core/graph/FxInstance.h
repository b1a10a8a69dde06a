// One loaded effect-module library and its entry function. The
// floating-point control state is reset around every call into the module
// that may leave it changed.
#pragma once

#include <filesystem>
#include <string>

#include "modules/octave/module_interface.h"

class FxInstance {
public:
  // Loads the library; a missing library or export leaves the entry null.
  explicit FxInstance(std::filesystem::path file);
  virtual ~FxInstance();

  FxInstance(const FxInstance&) = delete;
  FxInstance& operator=(const FxInstance&) = delete;

  // A new effect per call, or null.
  Y_TypeBase* createEffect();
  // Closes and deletes an effect of any module; null is ignored.
  static void closeEffect(Y_TypeBase* effect);

  const std::string& getName() const { return name; }
  const std::filesystem::path& getFile() const { return file; }
  bool hasEntry() const { return entry != nullptr; }

private:
  YTypeIFEntry entry = nullptr;
  std::string name;
  std::filesystem::path file;
  void* handle = nullptr;
};
