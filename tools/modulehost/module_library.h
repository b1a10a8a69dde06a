// One loaded effect-module library: finds its export, creates effects through
// it and closes them. The floating-point control state is reset around every
// call into the module's code that may leave it changed.
#pragma once

#include <memory>
#include <string>

#include "modules/octave/module_interface.h"

namespace yelt::modulehost {

class ModuleLibrary {
public:
  // Loads `path` (a bare name is a file in the current folder); null with
  // `error` set when the library or its export is missing.
  static std::unique_ptr<ModuleLibrary> open(const std::string& path, std::string& error);
  ~ModuleLibrary();

  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  YTypeIFEntry entry() const { return entry_; }

  // A new effect, or null when the module refuses or hands out no valid record.
  Y_TypeBase* createEffect(audioMasterCallback host);
  // Closes and deletes an effect of any module; null is ignored.
  static void closeEffect(Y_TypeBase* effect);

private:
  ModuleLibrary(void* handle, YTypeIFEntry entry) : handle_(handle), entry_(entry) {}

  void* handle_;
  YTypeIFEntry entry_;
};

}  // namespace yelt::modulehost
