// A small in-process server for the tests of creation, unloading and
// registration. Built three ways: as it should be, with registration calls
// that fail (YELT_TEST_SERVER_FAILS), and without any entry point
// (YELT_TEST_SERVER_EMPTY).

#include <dlfcn.h>

#include <atomic>

#include "platform/com/class_factory.h"
#include "platform/com/reference_count.h"
#include "platform/com/server_registry.h"
#include "tests/platform/com/test_server.h"

#define SERVER_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef YELT_TEST_SERVER_EMPTY
// The empty build exports only this function. The library still loads, but it lacks the
// class-object and registration entries, which gives the missing-entry results the tests expect.
SERVER_EXPORT int test_server_nothing() { return 0; }
#else
namespace {

using namespace platform::com;

// Counts shared by every object and the factory code: creation and destruction update them, and
// can_unload_now reads them to decide whether the library may be unloaded.
platform::com::server_counts counts;

class test_object final : public com_test::ITestObject {
 public:
  test_object() { counts.object_created(); }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == com_test::test_interface_id)
      return give_interface(this, static_cast<ITestObject*>(this), object);
    return no_interface(object);
  }
  ULONG AddRef() override { return references_.add(); }
  ULONG Release() override {
    const ULONG left = references_.release();
    // The count is read before the delete, because nothing on this may be touched once the object
    // is freed.
    if (left == 0) delete this;
    return left;
  }
  int answer() override { return com_test::test_answer; }

 private:
  // The destructor is private, so only Release can end an object, and it lowers the shared count
  // as it does so.
  ~test_object() { counts.object_destroyed(); }
  reference_count references_;
};

// Refuses any outer object with CLASS_E_NOAGGREGATION and returns no object.
IUnknown* create(IUnknown* outer, HRESULT* result) {
  if (outer != nullptr) {
    *result = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  return new test_object;
}

// get_class_object looks the requested class id up in this table and uses create to make objects.
const factory_template templates[] = {{u"TestServer", com_test::test_class_id, create}};

[[maybe_unused]] std::string own_file() {
  Dl_info info{};
  // The address of a function in this library yields the path of the library's own file, which
  // registration records; the result is empty if the lookup finds no name.
  dladdr(reinterpret_cast<void*>(&create), &info);
  return info.dli_fname != nullptr ? info.dli_fname : "";
}

}  // namespace

SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return get_class_object(templates, counts, clsid, iid, object);
}
SERVER_EXPORT HRESULT DllCanUnloadNow() { return can_unload_now(counts); }
SERVER_EXPORT HRESULT DllRegisterServer() {
#ifdef YELT_TEST_SERVER_FAILS
  return E_FAIL;
#else
  // register_inproc_server returns 0 on success, which becomes S_OK.
  return register_inproc_server(com_test::test_class_id, "Test Server", own_file(), "Apartment") == 0 ? S_OK
                                                                                                      : E_FAIL;
#endif
}
SERVER_EXPORT HRESULT DllUnregisterServer() {
#ifdef YELT_TEST_SERVER_FAILS
  return E_FAIL;
#else
  return unregister_inproc_server(com_test::test_class_id) == 0 ? S_OK : E_FAIL;
#endif
}
#endif
