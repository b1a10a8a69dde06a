#pragma once
// A driver over the fake engine on a fresh machine, with a recording host
// and message boxes recorded, brought to any of its states.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/product_identity.h"
#include "platform/registry/registry.h"
#include "ruasio/asio_driver.h"
#include "tests/ruasio/asio_option.h"
#include "tests/ruasio/fake_engine.h"
#include "tests/ruasio/test_host.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/message_box_recorder.h"

namespace ruasio_test {

// Releases the host's reference at the end of its scope.
struct driver_ref {
  AsioDriver* driver = nullptr;
  explicit driver_ref(AsioDriver* d) : driver(d) {}
  ~driver_ref() {
    if (driver != nullptr) driver->Release();
  }
  driver_ref(const driver_ref&) = delete;
  driver_ref& operator=(const driver_ref&) = delete;
  AsioDriver* operator->() const { return driver; }
  AsioDriver* release() { return std::exchange(driver, nullptr); }
};

class DriverTest : public yelt::test::MachineTest {
 protected:
  // The driver's key exists once it is registered; settings are stored there.
  void SetUp() override {
    platform::scoped_reg_key key;
    ASSERT_EQ(platform::reg_create_key(platform::hkey_local_machine, common::asio_driver_key,
                                       platform::registry::key_all_access, key.out()),
              0u);
  }

  std::unique_ptr<driver_ref> make_driver() {
    return std::make_unique<driver_ref>(new AsioDriver(fake_factory(engine)));
  }
  // Two channels each way, as the host of most tests asks.
  ASIOError create_buffers(AsioDriver* driver, std::int32_t size = 240) {
    infos[0] = {ASIOTrue, 0, {}};
    infos[1] = {ASIOTrue, 1, {}};
    infos[2] = {ASIOFalse, 0, {}};
    infos[3] = {ASIOFalse, 1, {}};
    return driver->createBuffers(infos, 4, size, &host.callbacks);
  }
  // Brings a new driver to the state (0 created .. 3 running).
  void bring_to(AsioDriver* driver, int state) {
    if (state >= 1) {
      ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    }
    if (state >= 2) {
      ASSERT_EQ(create_buffers(driver), ASE_OK);
    }
    if (state >= 3) {
      ASSERT_EQ(driver->start(), ASE_OK);
    }
    ASSERT_EQ(driver->state(), state);
  }
  std::string error_text(AsioDriver* driver) {
    char text[124] = {};
    driver->getErrorMessage(text);
    return text;
  }

  std::shared_ptr<fake_engine_record> engine = std::make_shared<fake_engine_record>();
  test_host host;
  yelt::test::MessageBoxRecorder boxes;
  ASIOBufferInfo infos[8] = {};
};

}  // namespace ruasio_test
