/*
 * Loads one module library and makes effects from it. The constructor opens the library with
 * dlopen and looks up its entry function under either of two export names. createEffect calls that
 * entry with the host callback, checks the record it returns and hands back the effect object
 * inside it. closeEffect sends effClose to any effect's own dispatcher. Floating-point state is
 * reset before and after these calls into module code.
 */
#include "plugin/core/graph/FxInstance.h"

#include <dlfcn.h>

#include "platform/vst2/fp_state.h"
#include "plugin/core/foundation/YPlatformServices.h"
#include "plugin/core/graph/ModuleHostCallback.h"

using yelt::vst2::reset_fp_state;

// name is taken from libraryFile before file takes it over; this works because name is declared
// before file in the class, so it is initialised first.
FxInstance::FxInstance(std::filesystem::path libraryFile) : name(libraryFile.stem().string()), file(std::move(libraryFile)) {
  reset_fp_state();
  YPlatformServices::timerResolution().raiseOnce();
  // RTLD_NOW resolves every symbol now, so a library with unresolved symbols fails to open here
  // rather than during processing; RTLD_LOCAL keeps its symbols from binding other modules.
  handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) {
    void* symbol = dlsym(handle, kYTypeIFExportName);
    if (!symbol) symbol = dlsym(handle, kYTypeIFAlternateExportName);
    entry = reinterpret_cast<YTypeIFEntry>(symbol);
  }
  reset_fp_state();
}

FxInstance::~FxInstance() {
  if (!handle) return;
  reset_fp_state();
  dlclose(handle);
}

Y_TypeBase* FxInstance::createEffect() {
  if (!entry) return nullptr;
  try {
    reset_fp_state();
    Y_TypeIF* wrapper = entry(moduleHostCallback);
    if (!wrapper) return nullptr;
    AEffect* record = wrapper->effect;
    // The wrapper is the host's once read; deleting it leaves the effect alone.
    delete wrapper;
    // A record without the effect magic or without an object is refused; only the wrapper has been
    // deleted by then.
    if (!record || record->magic != kEffectMagic || !record->object) return nullptr;
    reset_fp_state();
    return static_cast<Y_TypeBase*>(static_cast<AudioEffect*>(record->object));
  } catch (...) {
    reset_fp_state();
    return nullptr;
  }
}

void FxInstance::closeEffect(Y_TypeBase* effect) {
  if (!effect) return;
  AEffect* record = effect->getAeffect();
  if (!record || record->magic != kEffectMagic) return;
  reset_fp_state();
  // Closing goes through the module's own dispatcher.
  record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}
