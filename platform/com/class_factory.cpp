/*
 * Serves the classes of an in-process server. get_class_object finds the template whose class id
 * matches and hands out a new class_factory bound to that entry. Each factory counts as a live
 * object in the shared server_counts from construction to destruction. CreateInstance calls the
 * entry's creation function, asks the result for the wanted interface and drops the creation
 * reference, so the caller ends up holding the only reference. can_unload_now reads the counts
 * that factories, objects and LockServer calls move.
 */
#include "platform/com/class_factory.h"

#include "platform/com/reference_count.h"

#include <new>

namespace platform::com {
namespace {

class class_factory final : public IClassFactory {
 public:
  class_factory(const factory_template& entry, server_counts& counts) : entry_(entry), counts_(counts) {
    counts_.object_created();
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory)
      return give_interface(this, static_cast<IClassFactory*>(this), object);
    return no_interface(object);
  }
  ULONG AddRef() override { return references_.add(); }
  ULONG Release() override {
    const ULONG left = references_.release();
    // Deleting runs the private destructor, which takes this factory off the server's object
    // count.
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Aggregation asks for the unknown only.
    if (outer != nullptr && !(iid == IID_IUnknown)) return E_NOINTERFACE;
    HRESULT result = S_OK;
    IUnknown* created = entry_.create(outer, &result);
    // A null object under a success code still counts as a failure and is reported as out of
    // memory.
    if (created == nullptr) return succeeded(result) ? E_OUTOFMEMORY : result;
    result = created->QueryInterface(iid, object);
    // On success QueryInterface added the caller's reference, so dropping the creation reference
    // leaves exactly one; on failure this Release destroys the new object.
    created->Release();
    return result;
  }
  HRESULT LockServer(std::int32_t lock) override {
    counts_.lock(lock != 0);
    return S_OK;
  }

 private:
  ~class_factory() { counts_.object_destroyed(); }

  const factory_template& entry_;
  server_counts& counts_;
  reference_count references_;
};

}  // namespace

HRESULT get_class_object(std::span<const factory_template> templates, server_counts& counts, REFCLSID clsid,
                         REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The iid is checked before the search, so an unsupported iid answers E_NOINTERFACE even for a
  // class the table lacks.
  if (!(iid == IID_IUnknown) && !(iid == IID_IClassFactory)) return E_NOINTERFACE;
  for (const factory_template& entry : templates) {
    if (!(entry.clsid == clsid)) continue;
    // Each call makes a fresh factory whose count starts at 1, the reference handed to the caller.
    auto* factory = new (std::nothrow) class_factory(entry, counts);
    if (factory == nullptr) return E_OUTOFMEMORY;
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT can_unload_now(const server_counts& counts) { return counts.can_unload() ? S_OK : S_FALSE; }

}  // namespace platform::com
