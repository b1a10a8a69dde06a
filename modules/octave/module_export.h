// Defines a module's export for one effect class:
//   Y_MODULE_EXPORT(MyEffect)
// in exactly one source file of the module library.
#pragma once

#include <new>

#include "modules/octave/module_interface.h"

template <class Effect>
Y_TypeIF* yCreateModuleInterface(audioMasterCallback host) noexcept {
  auto* wrapper = new (std::nothrow) Y_TypeIF();
  if (!wrapper) return nullptr;
  // A version answer of 0 means there is no host.
  if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
    delete wrapper;
    return nullptr;
  }
  try {
    auto* effect = new Effect(host);
    wrapper->effect = effect->getAeffect();
    if (!wrapper->effect) {
      delete effect;
      delete wrapper;
      return nullptr;
    }
  } catch (...) {
    delete wrapper;
    return nullptr;
  }
  return wrapper;
}

#define Y_MODULE_EXPORT(EffectClass)                                                     \
  extern "C" __attribute__((visibility("default"))) Y_TypeIF* YTypeIF(audioMasterCallback host) { \
    return yCreateModuleInterface<EffectClass>(host);                                    \
  }                                                                                      \
  extern "C" __attribute__((visibility("default"), alias("YTypeIF"))) Y_TypeIF* getinterface( \
      audioMasterCallback host);
