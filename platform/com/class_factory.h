#pragma once
// The server side of an in-process server: a table of the classes it
// serves (factory templates), the class factory that creates them, and the
// server's counts of live objects and locks that decide whether it may be
// unloaded. A server owns one server_counts; its objects and factories
// report to it from any thread (atomic counts, no lock).

#include <atomic>
#include <span>

#include "platform/com/unknown.h"

namespace platform::com {

// Counts of one server's live objects (its factories included) and of
// LockServer calls.
class server_counts {
 public:
  void object_created() { objects_.fetch_add(1); }
  void object_destroyed() { objects_.fetch_sub(1); }
  void lock(bool on) { locks_.fetch_add(on ? 1 : -1); }
  bool can_unload() const { return objects_.load() == 0 && locks_.load() <= 0; }
  int objects() const { return objects_.load(); }

 private:
  std::atomic<int> objects_{0};
  std::atomic<int> locks_{0};
};

// One class a server offers: its wide name, its class id and its creation
// function, which answers the new object's unknown with one reference (or
// null and the reason in *result).
struct factory_template {
  const char16_t* name;
  common::guid clsid;
  IUnknown* (*create)(IUnknown* outer, HRESULT* result);
};

// DllGetClassObject of a server: a new factory for the template whose
// class id matches, asked for iid (the unknown or the class factory).
HRESULT get_class_object(std::span<const factory_template> templates, server_counts& counts, REFCLSID clsid,
                         REFIID iid, void** object);

// DllCanUnloadNow of a server: S_OK when nothing is alive or locked, else S_FALSE.
HRESULT can_unload_now(const server_counts& counts);

}  // namespace platform::com
