#pragma once
// The class a test in-process server offers: one interface beside the
// unknown, with a number to tell that the object really came from it.

#include "common/guid.h"
#include "platform/com/unknown.h"

namespace com_test {

inline constexpr common::guid test_class_id = common::guid_from_text("5E0C7B1A-93D2-4F6E-A1B4-0C2D3E4F5A6B");
inline constexpr common::guid test_interface_id = common::guid_from_text("5E0C7B1A-93D2-4F6E-A1B4-0C2D3E4F5A6C");
inline constexpr int test_answer = 4242;

class ITestObject : public platform::com::IUnknown {
 public:
  virtual int answer() = 0;

 protected:
  ~ITestObject() = default;
};

}  // namespace com_test
