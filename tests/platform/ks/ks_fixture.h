/*
 * Base for the KS tests. SetUp clears the shared log, builds a pnp_manager in pump mode and loads
 * the test driver under service_name. plug presents device_id to that machine. render_path and
 * capture_path return the first interface path of their category, or an empty string when none is
 * registered. TearDown destroys the machine.
 */
#pragma once
// A fresh machine with the test driver loaded, and helpers to plug its
// device and open its filters.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/ks/pnp_manager.h"
#include "platform/user/ks_client.h"
#include "tests/platform/ks/test_driver.h"
#include "tests/support/machine_fixture.h"

namespace ks_test {

inline constexpr const char* device_id = "USB\\VID_1234&PID_5678\\SERIAL01";

class KsMachineTest : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    log().reset();
    machine_ = std::make_unique<ks::pnp_manager>(ks::ks_worker::mode::pump);
    ASSERT_EQ(machine_->load_driver(service_name, driver_entry), ks::status_success);
  }
  void TearDown() override { machine_.reset(); }

  void plug() { ASSERT_EQ(machine_->plug(test_device(device_id)), ks::status_success); }

  std::string render_path() {
    auto paths = user::ks_interface_paths(ks::category_render);
    return paths.empty() ? std::string() : paths.front();
  }
  std::string capture_path() {
    auto paths = user::ks_interface_paths(ks::category_capture);
    return paths.empty() ? std::string() : paths.front();
  }

  std::unique_ptr<ks::pnp_manager> machine_;
};

}  // namespace ks_test
