#pragma once
// The lock that allows one plug-in instance per thread in a process: the
// machine's named mutex "YELT_PLUGINS", thread-owned and recursive, so a
// second instance made on the thread that holds it loads and one made on
// another thread does not. Entered with a 10 ms wait in the constructor and
// held until destruction. A destructor on another thread than the one that
// entered cannot release a thread-owned mutex; it closes its handle, which
// frees the mutex when no other instance holds one. Where the machine is not
// prepared the named mutex cannot be made, and a process-local lock of the
// same rules stands in.

#include <cstdint>

class InstanceLock {
public:
  InstanceLock();
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool isHeld() const { return held; }
  // True when the lock is the machine's named mutex, false for the
  // process-local stand-in.
  bool isMachineWide() const { return handle != 0; }

  static constexpr const char* kName = "YELT_PLUGINS";
  static constexpr std::uint32_t kWaitMs = 10;

private:
  std::uint32_t handle = 0;
  bool held = false;
};
