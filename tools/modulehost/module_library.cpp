/*
 * Wraps dlopen, dlsym and dlclose around one module library and resets the floating-point state
 * before and after each step that runs module code: loading runs its constructors, the entry
 * creates an effect, and effClose tears one down.
 */
#include "tools/modulehost/module_library.h"

#include <dlfcn.h>

#include "platform/vst2/fp_state.h"

namespace yelt::modulehost {

std::unique_ptr<ModuleLibrary> ModuleLibrary::open(const std::string& path, std::string& error) {
  // A bare file name means the file in this folder, never one on the
  // library search path.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  yelt::vst2::reset_fp_state();
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    error = reason ? reason : "cannot load " + path;
    yelt::vst2::reset_fp_state();
    return nullptr;
  }
  void* symbol = dlsym(handle, kYTypeIFExportName);
  // The first export wins when a library has both.
  if (!symbol) symbol = dlsym(handle, kYTypeIFAlternateExportName);
  yelt::vst2::reset_fp_state();
  if (!symbol) {
    error = path + " exports neither YTypeIF nor getinterface";
    dlclose(handle);
    return nullptr;
  }
  return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(handle, reinterpret_cast<YTypeIFEntry>(symbol)));
}

ModuleLibrary::~ModuleLibrary() {
  yelt::vst2::reset_fp_state();
  dlclose(handle_);
}

Y_TypeBase* ModuleLibrary::createEffect(audioMasterCallback host) {
  yelt::vst2::reset_fp_state();
  Y_TypeIF* wrapper = entry_(host);
  if (!wrapper) return nullptr;
  AEffect* record = wrapper->effect;
  // The wrapper is ours once read; deleting it leaves the effect alone.
  delete wrapper;
  // A null record, a wrong magic or a record without its object pointer all count as no effect.
  if (!record || record->magic != kEffectMagic || !record->object) return nullptr;
  yelt::vst2::reset_fp_state();
  return static_cast<Y_TypeBase*>(static_cast<AudioEffect*>(record->object));
}

// Static: it reaches the effect's code only through the effect's own record and dispatcher, so the
// owning library is not needed.
void ModuleLibrary::closeEffect(Y_TypeBase* effect) {
  if (!effect) return;
  AEffect* record = effect->getAeffect();
  if (!record || record->magic != kEffectMagic) return;
  yelt::vst2::reset_fp_state();
  record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace yelt::modulehost
