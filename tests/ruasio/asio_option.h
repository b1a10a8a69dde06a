#pragma once
// A tuning option of the ASIO driver, stored under its key in the test's
// machine as the control panel stores it (the driver reads it when it
// needs it).

#include <gtest/gtest.h>

#include <cstdint>

#include "common/product_identity.h"
#include "platform/registry/registry.h"

namespace ruasio_test {

inline void set_asio_option(const char* name, std::uint32_t value) {
  platform::scoped_reg_key key;
  ASSERT_EQ(platform::reg_create_key(platform::hkey_local_machine, common::asio_driver_key,
                                     platform::registry::key_all_access, key.out()),
            0u);
  ASSERT_EQ(platform::reg_set_dword(key.get(), name, value), 0u);
}

}  // namespace ruasio_test
