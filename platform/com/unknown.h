#pragma once
// The component object model's base interfaces as in-process servers and
// their callers meet them: result codes, interface ids, the unknown and the
// class factory. Interfaces are abstract classes without virtual
// destructors, so their slot order is the published one (an object is
// released, never deleted through an interface). Apartments are not
// simulated. Declarations only.

#include <cstdint>

#include "common/guid.h"

namespace platform::com {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using REFIID = const common::guid&;
using REFCLSID = const common::guid&;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x8004F001);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);

constexpr bool succeeded(HRESULT hr) { return hr >= 0; }

inline constexpr common::guid IID_IUnknown = common::guid_from_text("00000000-0000-0000-C000-000000000046");
inline constexpr common::guid IID_IClassFactory = common::guid_from_text("00000001-0000-0000-C000-000000000046");

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(std::int32_t lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// The four functions an in-process server exports, by name.
inline constexpr const char* get_class_object_export = "DllGetClassObject";
inline constexpr const char* can_unload_now_export = "DllCanUnloadNow";
inline constexpr const char* register_server_export = "DllRegisterServer";
inline constexpr const char* unregister_server_export = "DllUnregisterServer";

using get_class_object_function = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using can_unload_now_function = HRESULT (*)();
using register_server_function = HRESULT (*)();

}  // namespace platform::com
