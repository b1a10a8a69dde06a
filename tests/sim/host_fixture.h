#pragma once
// A machine hosted in the test process, with the tests' minidriver and its
// device plugged, served on the root's socket as a machine host serves it,
// and a client port of the test's own.

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "platform/ks/pnp_manager.h"
#include "platform/user/port_channel.h"
#include "platform/user/socket_port.h"
#include "sim/host/port_server.h"
#include "tests/platform/ks/test_driver.h"
#include "tests/support/machine_fixture.h"

namespace sim_test {

class HostedMachineTest : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    ks_test::log().reset();
    machine_ = std::make_unique<ks::pnp_manager>(ks::ks_worker::mode::threaded);
    ASSERT_EQ(machine_->load_driver(ks_test::service_name, ks_test::driver_entry), ks::status_success);
    ASSERT_EQ(machine_->plug(ks_test::test_device(ks_test::device_instance_default)), ks::status_success);
    std::filesystem::create_directories(user::host_folder(root()));
    const int listening = user::listen_unix_socket(user::host_socket_path(root()));
    ASSERT_GE(listening, 0);
    server_ = std::make_unique<sim::host::port_server>(listening, *machine_);
    server_->start();
    client_ = std::make_unique<user::socket_port>(user::host_socket_path(root()));
  }
  void TearDown() override {
    user::set_device_port(machine_.get());
    client_.reset();
    server_.reset();
    ks_test::log().reset();
    machine_.reset();
  }
  static std::filesystem::path root() { return std::getenv("YELT_MACHINE_ROOT"); }

  std::unique_ptr<ks::pnp_manager> machine_;
  std::unique_ptr<sim::host::port_server> server_;
  std::unique_ptr<user::socket_port> client_;
};

}  // namespace sim_test
