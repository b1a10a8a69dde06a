// The staged reset, Plug and Play entries, power changes and the lock order.

#include <gtest/gtest.h>

#include "tests/support/kernel_fixture.h"
#include "tests/usb/device_fixture.h"
#include "usb/device_dispatch.h"

namespace usb_test {
namespace {

using namespace common;

// Runs the staged reset through ctrl_reset requests and checks both the answers and the device's
// stop/start log. Stages must run 1, 2, 3 in order: stages 1 and 2 stop the hardware, and stage 3
// restarts it and returns the stage to 0. The tests then cross the reset with Plug and Play start,
// stop, surprise removal and remove, with sleep and wake through set_power, and with the owning
// session closing mid-reset; each of these either ends the reset or takes it over. The last test
// checks that taking the device mutex and then the device lock is recorded as a lock order
// violation.
answer run_stage(client& c, std::uint32_t stage) {
  reset_request request{reset_op_run_stage, stage};
  return c.send_record(ctrl_reset, request);
}

// Each row starts from stage 0. Only the next stage in sequence is accepted. A second stage 1
// during a reset answers busy, and any other out-of-order stage, 0 and 4 included, is an invalid
// parameter. No stage returns output bytes.
TEST_F(DeviceTest, StageOrder) {
  struct row {
    const char* what;
    std::vector<std::uint32_t> stages;
    std::vector<nt_status> answers;
  } rows[] = {
      {"in order", {1, 2, 3}, {status_success, status_success, status_success}},
      {"second stage 1", {1, 1}, {status_success, status_device_busy}},
      {"stage 2 first", {2}, {status_invalid_parameter}},
      {"stage 3 twice", {1, 2, 3, 3}, {status_success, status_success, status_success, status_invalid_parameter}},
      {"skipping stage 2", {1, 3}, {status_success, status_invalid_parameter}},
      {"stage 0", {0}, {status_invalid_parameter}},
      {"stage 4 after 3", {1, 2, 3, 4}, {status_success, status_success, status_success, status_invalid_parameter}},
  };
  for (const auto& r : rows) {
    device->clear_reset_stage();
    for (std::size_t i = 0; i < r.stages.size(); ++i) {
      const answer a = run_stage(*session, r.stages[i]);
      EXPECT_EQ(a.status, r.answers[i]) << r.what << " step " << i;
      EXPECT_EQ(a.returned, 0u);
    }
  }
}

TEST_F(DeviceTest, StagesStopAndStart) {
  device->log.clear();
  run_stage(*session, 1);
  run_stage(*session, 2);
  EXPECT_EQ(device->current_reset_stage(), 2u);
  run_stage(*session, 3);
  EXPECT_EQ(device->current_reset_stage(), 0u);
  // Each stop is logged with the stage that ran it, and the restart with stage 3.
  EXPECT_EQ(device->log, (std::vector<std::string>{"stop@1", "stop@2", "start@3"}));
}

// A failing restart is passed back as the stage 3 answer, yet the stage still returns to 0, so a
// new reset can begin.
TEST_F(DeviceTest, FailingStartIsAnsweredAndTheStageReturnsToZero) {
  device->start_answer = status_unsuccessful;
  run_stage(*session, 1);
  run_stage(*session, 2);
  EXPECT_EQ(run_stage(*session, 3).status, status_unsuccessful);
  EXPECT_EQ(device->current_reset_stage(), 0u);
  device->start_answer = status_success;
  EXPECT_EQ(run_stage(*session, 1).status, status_success);
}

// Stale engines are not purged while the hardware is stopped, only once stage 3 restarts it; that
// leaves the fixture's engine.
TEST_F(DeviceTest, StaleEnginesArePurgedAfterTheRestart) {
  auto old_engine = midi_in_engine();
  device->add_engine(old_engine);
  old_engine->stale = true;
  run_stage(*session, 1);
  run_stage(*session, 2);
  EXPECT_FALSE(old_engine->gone());
  run_stage(*session, 3);
  EXPECT_TRUE(old_engine->gone());
  EXPECT_EQ(device->engines().size(), 1u);
}

// With stages 1 to last_stage done, closing the owner runs the rest. For last_stage 1 the log
// holds stop@2 and start@3; for 2 it holds just start@3.
TEST_F(DeviceTest, ClosingTheSessionThatBeganAResetFinishesIt) {
  for (std::uint32_t last_stage : {1u, 2u}) {
    client resetter(*device, engine);
    for (std::uint32_t stage = 1; stage <= last_stage; ++stage) ASSERT_EQ(run_stage(resetter, stage).status, status_success);
    device->log.clear();
    // Another session closing leaves the reset alone.
    client(*device, engine).close();
    EXPECT_EQ(device->current_reset_stage(), last_stage);
    resetter.close();
    EXPECT_EQ(device->current_reset_stage(), 0u);
    EXPECT_EQ(device->log.back(), "start@3");
    EXPECT_EQ(device->log.size(), 3 - last_stage) << last_stage;
  }
}

// A Plug and Play start or stop mid-reset ends the reset at stage 0. Its hardware step is logged
// with @0, outside any user stage.
TEST_F(DeviceTest, PlugAndPlayStartAndStopEndAUserReset) {
  const auto& dispatch = usb::the_device_dispatch();
  run_stage(*session, 1);
  EXPECT_EQ(dispatch.start(device.get()), status_success);
  EXPECT_EQ(device->current_reset_stage(), 0u);
  EXPECT_EQ(device->log.back(), "start@0");
  run_stage(*session, 1);
  run_stage(*session, 2);
  dispatch.stop(device.get());
  EXPECT_EQ(device->current_reset_stage(), 0u);
  EXPECT_EQ(device->log.back(), "stop@0");
  EXPECT_FALSE(device->hardware_initialised());
  // A reset started before the stop cannot be finished.
  EXPECT_EQ(run_stage(*session, 3).status, status_unsuccessful);
}

// The capabilities allow the device to vanish without a query. The removal stops the hardware
// mid-reset, later requests fail, and remove finds nothing left to stop.
TEST_F(DeviceTest, SurpriseRemovalWithASessionOpen) {
  const auto& dispatch = usb::the_device_dispatch();
  usb::device_capabilities capabilities;
  EXPECT_EQ(dispatch.query_capabilities(device.get(), capabilities), status_success);
  EXPECT_TRUE(capabilities.removable);
  EXPECT_TRUE(capabilities.surprise_removal_ok);

  run_stage(*session, 1);
  dispatch.surprise_removal(device.get());
  EXPECT_EQ(device->current_reset_stage(), 0u);
  EXPECT_EQ(device->log.back(), "stop@0");
  EXPECT_EQ(session->send(ctrl_driver_info, std::vector<std::uint8_t>(392)).status, status_unsuccessful);
  device->log.clear();
  dispatch.remove(device.get());  // hardware already released: nothing more
  EXPECT_TRUE(device->log.empty());
  session->close();
  EXPECT_EQ(device->session_count(), 0u);
}

// The entry points answer invalid parameter for a null device, and add reports insufficient
// resources while no creator is registered.
TEST_F(DeviceTest, DispatchChecksTheStamp) {
  const auto& dispatch = usb::the_device_dispatch();
  EXPECT_EQ(dispatch.start(nullptr), status_invalid_parameter);
  EXPECT_EQ(dispatch.query_stop(nullptr), status_invalid_parameter);
  dispatch.stop(nullptr);
  std::unique_ptr<usb::AudioDevice> created;
  EXPECT_EQ(dispatch.add(created), status_insufficient_resources);  // no creator registered
}

// The sleep runs whichever stop stages user mode has not run, then owns the reset. User stages
// answer busy and the owner closing runs nothing. The wake runs stage 3 and restarts the engine at
// the rate set before the sleep.
TEST_F(DeviceTest, SleepTakesOverAResetAndTheWakeEndsItWithAudioRunning) {
  struct row {
    std::uint32_t owner_stages;  // stages user mode ran before the sleep
    std::vector<std::string> at_sleep;
  } rows[] = {
      {0, {"stop@1", "stop@2"}},
      {1, {"stop@2"}},
      {2, {}},
  };
  for (const auto& r : rows) {
    auto owner = std::make_unique<client>(*device, engine);
    for (std::uint32_t stage = 1; stage <= r.owner_stages; ++stage)
      ASSERT_EQ(run_stage(*owner, stage).status, status_success);
    // The rate alternates by row, so each row asks for a different rate from the one the previous
    // row left.
    samplerate_request rate{samplerate_op_set, r.owner_stages % 2 == 0 ? 48000u : 44100u};
    ASSERT_EQ(owner->send_record(ctrl_samplerate, rate).status, status_reset_needed);
    device->log.clear();

    device->set_power(4, usb::power_state_on);
    EXPECT_EQ(device->log, r.at_sleep) << r.owner_stages;
    EXPECT_FALSE(engine->streaming);
    EXPECT_TRUE(device->powered_down());
    // Asleep, the reset is the power path's: user stages are busy and the
    // owner's end runs nothing.
    EXPECT_EQ(run_stage(*session, 3).status, status_device_busy);
    EXPECT_EQ(run_stage(*session, 1).status, status_device_busy);
    owner.reset();
    EXPECT_EQ(device->log, r.at_sleep) << r.owner_stages;

    device->set_power(usb::power_state_on, 4);
    EXPECT_EQ(device->log.back(), "start@3") << r.owner_stages;
    EXPECT_EQ(device->current_reset_stage(), 0u);
    EXPECT_FALSE(device->powered_down());
    EXPECT_TRUE(device->hardware_initialised());
    EXPECT_TRUE(engine->streaming);
    EXPECT_EQ(engine->current_rate(), rate.value) << r.owner_stages;
    // Nothing is left owned: the next reset runs.
    EXPECT_EQ(run_stage(*session, 1).status, status_success);
    // Clears the stage 1 just run, so the next row starts from 0.
    device->clear_reset_stage();
  }
}

// Destroying the owner mid-reset finishes the reset, and the engine comes back streaming at the
// rate set just before.
TEST_F(DeviceTest, OwnerDyingMidResetRestartsAtTheNewRate) {
  for (std::uint32_t last_stage : {1u, 2u}) {
    auto owner = std::make_unique<client>(*device, engine);
    samplerate_request rate{samplerate_op_set, last_stage == 1 ? 48000u : 44100u};
    ASSERT_EQ(owner->send_record(ctrl_samplerate, rate).status, status_reset_needed);
    for (std::uint32_t stage = 1; stage <= last_stage; ++stage)
      ASSERT_EQ(run_stage(*owner, stage).status, status_success);
    owner.reset();
    EXPECT_EQ(device->current_reset_stage(), 0u);
    EXPECT_EQ(device->log.back(), "start@3");
    EXPECT_TRUE(engine->streaming);
    EXPECT_EQ(engine->current_rate(), rate.value) << last_stage;
  }
}

// A Plug and Play stop during sleep releases the hardware, so the wake restarts nothing and a
// later reset is refused.
TEST_F(DeviceTest, WakeAfterAPlugAndPlayStopLeavesTheDeviceStopped) {
  const auto& dispatch = usb::the_device_dispatch();
  device->set_power(4, usb::power_state_on);
  dispatch.stop(device.get());
  device->log.clear();
  device->set_power(usb::power_state_on, 4);
  EXPECT_TRUE(device->log.empty());
  EXPECT_EQ(device->current_reset_stage(), 0u);
  EXPECT_EQ(run_stage(*session, 1).status, status_unsuccessful);  // no hardware: refused
}

// Resets and closes take the locks in the allowed order. Taking device_mutex before device_lock is
// the reverse order and is recorded once as lock_order.
TEST_F(DeviceTest, LockOrderInversionIsCaught) {
  yelt::test::ScopedViolationRecorder violations;
  // Requests, resets and session closes keep the order.
  run_stage(*session, 1);
  run_stage(*session, 2);
  session->close();
  EXPECT_TRUE(violations.take().empty());
  {
    usb::lock_scope mutex(device->device_mutex());
    usb::lock_scope device_lock(device->device_lock());
    EXPECT_TRUE(device->device_lock().held_by_me());
  }
  EXPECT_EQ(violations.take(), std::vector<platform::kernel::violation_kind>{platform::kernel::violation_kind::lock_order});
}

}  // namespace
}  // namespace usb_test
