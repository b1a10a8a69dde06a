// Driver loading and the Plug and Play and power orders, device interfaces
// as user mode enumerates them, and removal with handles open.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/machine_root.h"
#include "platform/core/process.h"
#include "platform/kernel/checks.h"
#include "platform/kernel/kernel_mutex.h"
#include "platform/registry/registry.h"
#include "platform/user/device_notification.h"
#include "platform/user/setup_api.h"
#include "tests/platform/ks/ks_fixture.h"

namespace {

using namespace ks;
using ks_test::device_id;
using ks_test::log;
using strings = std::vector<std::string>;

class KsPnp : public ks_test::KsMachineTest {};

// The entry logged the registry path it was handed, which is the service's key under the machine's
// CurrentControlSet; unload is then tried once while a device uses the driver and once after that
// device is gone.
TEST_F(KsPnp, DriverEntryGetsItsServiceKeyAndUnloadChains) {
  EXPECT_EQ(log().registry_path, "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ks_test_driver");
  plug();
  // A device still bound to the driver makes the unload return status_device_busy and leaves the
  // driver loaded, so the later unload below still has something to unload.
  EXPECT_EQ(machine_->unload_driver(ks_test::service_name), status_device_busy) << "a device still uses it";
  ASSERT_EQ(machine_->remove(device_id), status_success);
  ASSERT_EQ(machine_->unload_driver(ks_test::service_name), status_success);
  // The driver's own unload ran and then called the class layer's, which it had saved.
  EXPECT_EQ(log().unloads, (strings{"driver", "class"}));
}

// Each step resets the log, so every name list below holds only the calls of that one Plug and
// Play operation.
TEST_F(KsPnp, PlugAndRemoveRunInWindowsOrder) {
  plug();
  // The capabilities query comes after post_start, and the test expects it to return
  // surprise_removal_ok set.
  EXPECT_EQ(log().names(), (strings{"add", "start", "post_start", "query_capabilities"}));
  EXPECT_TRUE(machine_->device(device_id)->capabilities.surprise_removal_ok);
  log().reset();
  // A rebalance asks first (query_stop), stops, then runs start and post_start again, just as a
  // first plug does.
  ASSERT_EQ(machine_->rebalance(device_id), status_success);
  EXPECT_EQ(log().names(), (strings{"query_stop", "stop", "start", "post_start"}));
  log().reset();
  // An orderly removal asks with query_remove before remove; no stop runs in between.
  ASSERT_EQ(machine_->remove(device_id), status_success);
  EXPECT_EQ(log().names(), (strings{"query_remove", "remove"}));
  // device_contexts counts the driver's live device contexts; zero means the context was freed
  // together with the device, not left behind.
  EXPECT_EQ(log().device_contexts, 0) << "the object bag freed the driver's device context";
  EXPECT_FALSE(machine_->device_present(device_id));
}

// Each logged call records whether the calling thread held the class device lock, and this test
// checks that flag for plug, power and a filter open.
TEST_F(KsPnp, PlugAndPowerCallbacksRunWithoutTheDeviceLockAndFilterCreateWithIt) {
  plug();
  ASSERT_EQ(machine_->sleep(), status_success);
  ASSERT_EQ(machine_->wake(), status_success);
  user::ks_client client;
  ASSERT_EQ(client.open_filter(render_path()), 0u);
  // log().mutex is held while calls is read, so the list is not read while another thread adds to
  // it.
  std::lock_guard lock(log().mutex);
  for (const ks_test::call_record& call : log().calls)
    EXPECT_EQ(call.device_lock_held, call.what == "filter_create") << call.what;
}

TEST_F(KsPnp, TheClassDeviceLockIsRecursiveAndComesBeforeTheDeviceMutex) {
  plug();
  ks_device* device = machine_->device(device_id);
  // Violations are collected instead of going to the previous handler, which is put back before
  // the final check so it is restored for later tests.
  std::vector<platform::kernel::violation_kind> violations;
  auto previous = platform::kernel::set_violation_handler(
      [&](platform::kernel::violation_kind kind, const std::string&) { violations.push_back(kind); });
  ks_acquire_device(device);
  // A second acquire on the same thread does not block, and one release leaves the lock held, so
  // acquires and releases are counted.
  ks_acquire_device(device);
  EXPECT_TRUE(ks_device_lock_held_by_me(device));
  ks_release_device(device);
  EXPECT_TRUE(ks_device_lock_held_by_me(device));
  // A mutex in the device_mutex lock class, taken while the class device lock is held; this is the
  // allowed order, so no violation is recorded.
  platform::kernel::kernel_mutex device_mutex(platform::kernel::lock_class::device_mutex);
  device_mutex.acquire();  // the driver's order: class device lock, then its mutex
  device_mutex.release();
  ks_release_device(device);
  EXPECT_FALSE(ks_device_lock_held_by_me(device));
  // The recursive use and the allowed order together must report nothing.
  EXPECT_TRUE(violations.empty());

  // Taking the device mutex first and the class device lock second reverses the order and is
  // expected to report lock_order.
  device_mutex.acquire();
  ks_acquire_device(device);  // the other way round
  ks_release_device(device);
  device_mutex.release();
  {
    // Raising to dispatch level for the block makes the acquire count as blocking at that level,
    // which is the second violation.
    platform::kernel::dispatch_level_scope raised;
    ks_acquire_device(device);
    ks_release_device(device);
  }
  platform::kernel::set_violation_handler(previous);
  // Exactly two violations in this order: one for the reversed order, then one for acquiring at
  // dispatch level.
  EXPECT_EQ(violations, (std::vector<platform::kernel::violation_kind>{
                            platform::kernel::violation_kind::lock_order,
                            platform::kernel::violation_kind::blocking_at_dispatch_level}));
}

// The operation lock serialises Plug and Play operations only: while a
// driver's start runs, another thread still finds drivers, lists and
// inspects devices, loads a driver and has its entry called.
TEST_F(KsPnp, QueriesAndDriverLoadsDoNotWaitForAPlugAndPlayEntry) {
  // Filled in by the hook below, which runs inside the driver's start while plug still holds the
  // operation lock.
  std::future<bool> answered;
  log().during_start = [&](ks_device*) {
    // The second thread checks four things at once: the driver is found, the device is not started
    // yet because start has not returned, one device is listed, and another driver loads.
    answered = std::async(std::launch::async, [&] {
      return machine_->driver(ks_test::service_name) != nullptr && !machine_->device_started(device_id) &&
             machine_->devices().size() == 1 &&
             machine_->load_driver("second", ks_test::driver_entry) == status_success;
    });
    // Generous: the other thread needs no lock that this entry holds.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  };
  plug();
  // A valid future shows the hook really ran during the start.
  ASSERT_TRUE(answered.valid());
  EXPECT_TRUE(answered.get());
  EXPECT_NE(machine_->driver("second"), nullptr);
  // The second driver has no devices, so unloading it succeeds at once.
  EXPECT_EQ(machine_->unload_driver("second"), status_success);
}

// The log is reset after the plug, so only the power calls of one sleep and wake are compared.
TEST_F(KsPnp, SleepAndWakeQueryAndSetPowerAndTheDriverReportsIt) {
  plug();
  log().reset();
  ASSERT_EQ(machine_->sleep(), status_success);
  ASSERT_EQ(machine_->wake(), status_success);
  // Sleep first queries the power state and then sets the low state; wake only sets d0, with no
  // query.
  EXPECT_EQ(log().names(), (strings{"query_power", "set_power_low", "set_power_d0"}));
  // The driver reported d3 for the sleep and d0 for the wake, in that order.
  EXPECT_EQ(machine_->reported_power_states(device_id),
            (std::vector<device_power_state>{device_power_state::d3, device_power_state::d0}));
  std::lock_guard lock(log().mutex);
  // For the description test_device gives, no call, including the power ones, ran at raised level;
  // the next test changes the description to get the opposite.
  for (const ks_test::call_record& call : log().calls) EXPECT_FALSE(call.raised_level) << call.what;
}

// power_pageable false is the only change to the test description.
TEST_F(KsPnp, SetPowerOfADeviceThatIsNotPowerPageableRunsAtRaisedLevel) {
  device_description description = ks_test::test_device(device_id);
  description.power_pageable = false;
  ASSERT_EQ(machine_->plug(description), status_success);
  log().reset();
  // Setting the power directly makes no query first, so exactly one call is expected.
  machine_->set_device_power(device_id, device_power_state::d3);
  std::lock_guard lock(log().mutex);
  // One call only: set_power_low, which has to have run at raised level.
  ASSERT_EQ(log().calls.size(), 1u);
  EXPECT_EQ(log().calls[0].what, "set_power_low");
  EXPECT_TRUE(log().calls[0].raised_level);
}

// fail_start makes the driver's start return the status given here, and plug passes that same
// status back.
TEST_F(KsPnp, AFailedStartRemovesTheDeviceAgain) {
  log().fail_start = status_insufficient_resources;
  EXPECT_EQ(machine_->plug(ks_test::test_device(device_id)), status_insufficient_resources);
  // A failed start is followed straight by remove, with no stop or query_remove in between.
  EXPECT_EQ(log().names(), (strings{"add", "start", "remove"}));
  EXPECT_EQ(log().device_contexts, 0);
  EXPECT_FALSE(machine_->device_started(device_id));
}

// Walks the audio interfaces through the setup calls a user-mode program would make, and checks
// paths, properties and registry keys for each one.
TEST_F(KsPnp, InterfacesAreEnumeratedWithPathsPropertiesAndKeys) {
  plug();
  // With digcf_deviceinterface and digcf_present the set holds present devices that have an
  // interface in category_audio.
  const user::hdevinfo set =
      user::setup_di_get_class_devs(&category_audio, nullptr, user::digcf_present | user::digcf_deviceinterface);
  ASSERT_NE(set, user::invalid_handle_value);
  strings paths;
  // The index grows until enumeration fails; error_no_more_items is the normal end of the list,
  // not a failure.
  for (std::uint32_t i = 0;; ++i) {
    user::sp_device_interface_data data{sizeof(data)};
    if (!user::setup_di_enum_device_interfaces(set, nullptr, &category_audio, i, &data)) {
      EXPECT_EQ(user::get_last_error(), user::error_no_more_items);
      break;
    }
    std::uint32_t needed = 0;
    // A size query: with no buffer the call fails with error_insufficient_buffer and writes the
    // size it needs into needed.
    EXPECT_FALSE(user::setup_di_get_device_interface_detail(set, &data, nullptr, 0, &needed, nullptr));
    EXPECT_EQ(user::get_last_error(), user::error_insufficient_buffer);
    std::vector<std::uint8_t> buffer(needed);
    auto* detail = reinterpret_cast<user::sp_device_interface_detail_data_a*>(buffer.data());
    // cb_size holds the size of the structure's fixed head, not of the whole buffer, as the
    // Windows call of the same name expects for its ANSI detail structure.
    detail->cb_size = 5;
    user::sp_devinfo_data device{sizeof(device)};
    // Besides the path, this call fills device with the node the interface belongs to, and the
    // property and key calls below use that.
    ASSERT_TRUE(user::setup_di_get_device_interface_detail(set, &data, detail, needed, nullptr, &device));
    paths.emplace_back(detail->device_path);

    // Zeroed, so the buffer ends with a terminator even if the returned text fills less of it.
    char description[64] = {};
    std::uint32_t type = 0;
    ASSERT_TRUE(user::setup_di_get_device_registry_property(set, &device, spdrp_devicedesc, &type,
                                                            reinterpret_cast<std::uint8_t*>(description),
                                                            sizeof(description), nullptr));
    EXPECT_EQ(type, platform::registry::reg_sz);
    EXPECT_STREQ(description, "Test Audio Device");
    EXPECT_EQ(user::setup_di_device_instance_id(set, &device), device_id);
    // The device key is the instance's Device Parameters key under Enum, built from the instance
    // id.
    EXPECT_EQ(user::setup_di_device_key(set, &device),
              "\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678\\SERIAL01\\Device "
              "Parameters");
  }
  // Two interfaces, wave out before wave in; each path is the instance id in lower case with # in
  // place of backslashes, then the category in braces, then the reference string.
  EXPECT_EQ(paths, (strings{"\\\\?\\usb#vid_1234&pid_5678#serial01#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\waveout01",
                            "\\\\?\\usb#vid_1234&pid_5678#serial01#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\wavein01"}));
  // The set is still open after the loop, so index 0 can be fetched again to read that interface's
  // own key.
  user::sp_device_interface_data first{sizeof(first)};
  ASSERT_TRUE(user::setup_di_enum_device_interfaces(set, nullptr, &category_audio, 0, &first));
  // The interface key sits under DeviceClasses and the category, named by the interface path in
  // upper case with its leading characters replaced by ##?#, then # and the reference string.
  EXPECT_EQ(user::setup_di_device_interface_key(set, &first),
            "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses\\{6994AD04-93EF-11D0-A3CC-"
            "00A0C9223196}\\##?#USB#VID_1234&PID_5678#SERIAL01#{6994AD04-93EF-11D0-A3CC-00A0C9223196}\\#WAVEOUT01\\"
            "Device Parameters");
  // What the driver wrote into the interface's key, read through user mode's face.
  platform::scoped_reg_key key(user::setup_di_open_device_interface_reg_key(set, &first, platform::registry::key_read));
  ASSERT_NE(key.get(), user::invalid_handle_value);
  std::string friendly_name;
  ASSERT_EQ(platform::reg_query_string(key.get(), "FriendlyName", friendly_name), 0);
  EXPECT_EQ(friendly_name, "Test Audio Device Wave Out");
  user::sp_devinfo_data device{sizeof(device)};
  // Index 0 of the set is a device, not an interface; its hardware parameter key is opened next.
  ASSERT_TRUE(user::setup_di_enum_device_info(set, 0, &device));
  platform::scoped_reg_key parameters(user::setup_di_open_dev_reg_key(set, &device, platform::registry::key_read));
  EXPECT_NE(parameters.get(), user::invalid_handle_value) << "each device has its hardware parameter key";
  // The set is destroyed only after every call above that needed it.
  EXPECT_TRUE(user::setup_di_destroy_device_info_list(set));
  // Both filters are in category_audio; render and capture each hold one of them.
  EXPECT_EQ(user::ks_interface_paths(category_render).size(), 1u);
  EXPECT_EQ(user::ks_interface_paths(category_capture).size(), 1u);
}

// What an uninstaller sees: every device of the machine, present or not,
// with its service, hardware ids and node status, and removing one.
TEST_F(KsPnp, AllDevicesPresentOrNotCanBeListedInspectedAndRemoved) {
  plug();
  // A second device with the same vendor and product ids but its own serial number.
  const std::string gone_id = "USB\\VID_1234&PID_5678\\SERIAL02";
  ASSERT_EQ(machine_->plug(ks_test::test_device(gone_id)), status_success);
  // After a surprise removal this device stays known to the machine but is no longer present.
  ASSERT_EQ(machine_->surprise_remove(gone_id), status_success);

  // With a null class and digcf_allclasses the set spans every class; each entry is kept as its
  // instance id and its devnode handle.
  auto list = [](std::uint32_t flags) {
    std::vector<std::pair<std::string, std::uint32_t>> devices;
    const user::hdevinfo set = user::setup_di_get_class_devs(nullptr, nullptr, flags);
    user::sp_devinfo_data device{sizeof(device)};
    for (std::uint32_t i = 0; user::setup_di_enum_device_info(set, i, &device); ++i)
      devices.emplace_back(user::setup_di_device_instance_id(set, &device), device.dev_inst);
    user::setup_di_destroy_device_info_list(set);
    return devices;
  };
  const auto all = list(user::digcf_allclasses);
  // With no present flag both devices are listed, the removed one included; adding digcf_present
  // leaves only the one still plugged.
  ASSERT_EQ(all.size(), 2u);
  ASSERT_EQ(list(user::digcf_allclasses | user::digcf_present).size(), 1u);

  std::uint32_t status = 0, problem = 0;
  // The first entry is the device that is still plugged, and its node reports dn_started.
  EXPECT_EQ(user::cm_get_devnode_status(&status, &problem, all[0].second, 0), user::cr_success);
  EXPECT_TRUE(status & user::dn_started);
  // The removed device's devnode is no longer live, so the status call returns cr_no_such_devnode
  // instead of a status.
  EXPECT_EQ(user::cm_get_devnode_status(&status, &problem, all[1].second, 0), user::cr_no_such_devnode);

  const user::hdevinfo set = user::setup_di_get_class_devs(nullptr, nullptr, user::digcf_allclasses);
  user::sp_devinfo_data device{sizeof(device)};
  // Index 1 is the removed device; its properties can still be read from the set.
  ASSERT_TRUE(user::setup_di_enum_device_info(set, 1, &device));
  char service[32] = {};
  ASSERT_TRUE(user::setup_di_get_device_registry_property(set, &device, spdrp_service, nullptr,
                                                          reinterpret_cast<std::uint8_t*>(service), sizeof(service),
                                                          nullptr));
  EXPECT_STREQ(service, ks_test::service_name);
  std::uint32_t needed = 0;
  std::uint32_t type = 0;
  // A size query for the hardware ids: it fails with error_insufficient_buffer and sets needed.
  EXPECT_FALSE(user::setup_di_get_device_registry_property(set, &device, spdrp_hardwareid, &type, nullptr, 0, &needed));
  EXPECT_EQ(user::get_last_error(), user::error_insufficient_buffer);
  std::vector<char> ids(needed);
  ASSERT_TRUE(user::setup_di_get_device_registry_property(set, &device, spdrp_hardwareid, &type,
                                                          reinterpret_cast<std::uint8_t*>(ids.data()), needed, nullptr));
  EXPECT_EQ(type, platform::registry::reg_multi_sz);
  // A reg_multi_sz holds strings back to back, each ending in a zero byte; the one with the
  // revision comes first, and the second starts just after the first one's terminator.
  EXPECT_STREQ(ids.data(), "USB\\VID_1234&PID_5678&REV_0100");
  EXPECT_STREQ(ids.data() + std::strlen(ids.data()) + 1, "USB\\VID_1234&PID_5678");

  // Removing through the set works on a device that is no longer present.
  ASSERT_TRUE(user::setup_di_remove_device(set, &device));
  user::setup_di_destroy_device_info_list(set);
  EXPECT_EQ(list(user::digcf_allclasses).size(), 1u);
  platform::scoped_reg_key key;
  // reg_open_key returns nonzero when it fails, which here shows the removed device's Enum key was
  // deleted.
  EXPECT_NE(platform::reg_open_key(platform::hkey_local_machine,
                                   "System\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678\\SERIAL02",
                                   platform::registry::key_read, key.out()),
            0)
      << "its Enum key went with it";
}

TEST_F(KsPnp, AFailedDeviceShowsItsProblem) {
  log().fail_start = status_unsuccessful;
  // The result is not checked: the failed start is the point of this test, and the node stays
  // listed.
  machine_->plug(ks_test::test_device(device_id));
  const user::hdevinfo set = user::setup_di_get_class_devs(nullptr, nullptr, user::digcf_allclasses);
  user::sp_devinfo_data device{sizeof(device)};
  ASSERT_TRUE(user::setup_di_enum_device_info(set, 0, &device));
  // The set is destroyed before the status query; dev_inst, copied out of it, still works with the
  // configuration manager call.
  user::setup_di_destroy_device_info_list(set);
  std::uint32_t status = 0, problem = 0;
  ASSERT_EQ(user::cm_get_devnode_status(&status, &problem, device.dev_inst, 0), user::cr_success);
  EXPECT_TRUE(status & user::dn_has_problem);
  // A start that failed leaves dn_has_problem set and cm_prob_failed_start as the problem code.
  EXPECT_EQ(problem, user::cm_prob_failed_start);
}

TEST_F(KsPnp, DisabledAndDeletedFactoriesAreNotEnumeratedOrOpened) {
  plug();
  const std::string path = render_path();
  ks_filter_factory* factory = ks_test::render_factory(machine_->device(device_id));
  // Turning off the factory's device classes takes its render interface out of enumeration, and
  // opening the path that was saved earlier fails.
  ASSERT_EQ(ks_filter_factory_set_device_classes_state(factory, false), status_success);
  EXPECT_TRUE(user::ks_interface_paths(category_render).empty());
  user::ks_client client;
  EXPECT_EQ(client.open_filter(path), user::error_file_not_found);
  ASSERT_EQ(ks_filter_factory_set_device_classes_state(factory, true), status_success);
  ASSERT_EQ(client.open_filter(path), 0u);
  // Deleting the factory fails with status_device_busy while one of its filters is open, and
  // succeeds once that filter is closed.
  EXPECT_EQ(ks_delete_filter_factory(factory), status_device_busy) << "a filter of it is open";
  client.close();
  ASSERT_EQ(ks_delete_filter_factory(factory), status_success);
  ks_test::forget_render_factory(machine_->device(device_id));
  // A deleted factory's interface stays gone, and its path can no longer be opened.
  EXPECT_TRUE(user::ks_interface_paths(category_render).empty());
  EXPECT_EQ(client.open_filter(path), user::error_file_not_found);
}

TEST_F(KsPnp, AnOpenHandleVetoesAnOrderlyRemoval) {
  plug();
  user::ks_client client;
  ASSERT_EQ(client.open_filter(render_path()), 0u);
  log().reset();
  // An open handle vetoes the removal: the driver sees query_remove and then cancel_remove, and
  // the device keeps running.
  EXPECT_EQ(machine_->remove(device_id), status_device_busy);
  EXPECT_EQ(log().names(), (strings{"query_remove", "cancel_remove"}));
  EXPECT_TRUE(machine_->device_started(device_id));
  // Now no handle is open, but the driver's own query_remove fails, and remove returns that
  // status.
  log().fail_query_remove = status_unsuccessful;
  client.close();
  EXPECT_EQ(machine_->remove(device_id), status_unsuccessful) << "the driver refused";
  EXPECT_TRUE(machine_->device_started(device_id));
}

TEST_F(KsPnp, SurpriseRemovalWithAHandleOpenFailsCleanlyAndRemovesAtClose) {
  plug();
  user::ks_client client;
  ASSERT_EQ(client.open_filter(render_path()), 0u);
  const std::string path = render_path();
  log().reset();
  // surprise_remove returns success at once, but only the driver's surprise_removal has run;
  // remove is deferred while the handle stays open.
  ASSERT_EQ(machine_->surprise_remove(device_id), status_success);
  EXPECT_EQ(log().names(), (strings{"surprise_removal"})) << "remove waits for the handle";
  // The interfaces disappear from enumeration at once, not at the deferred remove.
  EXPECT_TRUE(user::ks_interface_paths(category_audio).empty());

  // Requests on the handle fail, copy nothing and never reach the driver.
  const ks_test::echo_property request{{ks_test::test_property_set, ks_test::echo_status_item, property_type_get},
                                       status_success, 4};
  // Pre-filled data and a nonzero returned would show any write; both are expected unchanged
  // except returned, which becomes 0.
  std::uint8_t data[4] = {1, 2, 3, 4};
  std::uint32_t returned = 7;
  EXPECT_FALSE(user::device_io_control(client.filter(), ioctl_ks_property, &request, sizeof(request), data, 4,
                                       &returned));
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(data[0], 1);
  user::ks_client second;
  // New opens of the same path fail even though the old handle still exists.
  EXPECT_EQ(second.open_filter(path), user::error_file_not_found);

  client.close();
  // Closing the last handle runs filter_close and then the deferred remove, which frees the device
  // and filter contexts.
  EXPECT_EQ(log().names(), (strings{"surprise_removal", "filter_close", "remove"}));
  EXPECT_EQ(log().device_contexts, 0);
  EXPECT_EQ(log().open_filter_contexts, 0);
}

// The last file of a device closed while the driver's surprise removal
// runs, on another thread or inside the entry itself, never waits for it:
// the removal ends with the Remove.
TEST_F(KsPnp, ALastCloseInsideSurpriseRemovalLetsItFinishWithTheRemove) {
  // Runs twice in one fixture; each pass plugs again, which works because the pass before it ended
  // with the device removed.
  for (const bool on_another_thread : {true, false}) {
    SCOPED_TRACE(on_another_thread ? "closed on another thread" : "closed inside the entry");
    plug();
    user::ks_client first;
    user::ks_client last;
    ASSERT_EQ(first.open_filter(render_path()), 0u);
    ASSERT_EQ(last.open_filter(render_path()), 0u);
    log().reset();
    // Kept out here: a close that waits for the entry ends only after it.
    std::future<void> closing;
    bool closed = false;
    log().during_surprise_removal = [&](ks_device*) {
      // Closing first is not the last close, so the device stays until last closes.
      first.close();
      if (!on_another_thread) {
        // Inline case: the last close runs on the entry's own thread, where waiting for the entry
        // could never end.
        last.close();
        closed = true;
        return;
      }
      closing = std::async(std::launch::async, [&] { last.close(); });
      // Bounded: a close that waits for this entry would wait for ever.
      closed = closing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    ASSERT_EQ(machine_->surprise_remove(device_id), status_success);
    ASSERT_TRUE(closed) << "the last close waited for the surprise removal";
    // Both filter closes come after surprise_removal, and remove comes only after the second
    // close.
    EXPECT_EQ(log().names(), (strings{"surprise_removal", "filter_close", "filter_close", "remove"}));
    EXPECT_EQ(log().device_contexts, 0);
    EXPECT_FALSE(machine_->device_present(device_id));
  }
}

TEST_F(KsPnp, InterfaceArrivalAndRemovalAreNoticedPerCategory) {
  std::vector<std::pair<bool, std::string>> render_notices;
  int audio_notices = 0;
  // Each registration is called only for changes in its own category, with an arrival flag and the
  // interface path.
  const auto render = user::register_device_interface_notification(
      category_render, [&](bool arrival, const std::string& path) { render_notices.emplace_back(arrival, path); });
  const auto audio =
      user::register_device_interface_notification(category_audio, [&](bool, const std::string&) { ++audio_notices; });
  plug();
  const std::string path = render_path();
  // Notices are queued during plug and delivered only by run_pending.
  EXPECT_TRUE(render_notices.empty()) << "notices come later, never inside the driver's start";
  machine_->run_pending();
  ASSERT_EQ(machine_->surprise_remove(device_id), status_success);
  machine_->run_pending();
  // Render sees one arrival and one removal, both for the same path.
  EXPECT_EQ(render_notices, (std::vector<std::pair<bool, std::string>>{{true, path}, {false, path}}));
  // Four audio notices: two filters, each arriving and going.
  EXPECT_EQ(audio_notices, 4) << "both filters arrive and go";
  EXPECT_TRUE(user::unregister_device_notification(render));
  EXPECT_TRUE(user::unregister_device_notification(audio));
  // After unregistering, the new device's arrivals reach no callback, so render still holds its
  // two earlier notices.
  ASSERT_EQ(machine_->plug(ks_test::test_device("USB\\VID_1234&PID_5678\\SERIAL03")), status_success);
  machine_->run_pending();
  EXPECT_EQ(render_notices.size(), 2u);
}

// A program told of an interface opens it at once: the notices of the
// interfaces a driver enables in its start come once the device started,
// and never for a start that fails.
TEST_F(KsPnp, InterfaceArrivalsAreToldOnlyOnceTheDeviceStarted) {
  std::vector<bool> started_when_told;
  const auto render = user::register_device_interface_notification(category_render, [&](bool arrival, const std::string&) {
    // Records whether the device was started when each arrival was delivered.
    if (arrival) started_when_told.push_back(machine_->device_started(device_id));
  });
  // Notices run as soon as they are posted: inside the start, if it posted them.
  log().after_publishing = [&](ks_device*) { machine_->run_pending(); };
  plug();
  machine_->run_pending();
  // One arrival, delivered only after the device was started.
  EXPECT_EQ(started_when_told, std::vector<bool>{true});
  ASSERT_EQ(machine_->surprise_remove(device_id), status_success);
  machine_->run_pending();

  started_when_told.clear();
  // The start now fails after publishing; plug returns that status and no arrival may ever be
  // delivered.
  log().fail_after_publishing = status_insufficient_resources;
  EXPECT_EQ(machine_->plug(ks_test::test_device("USB\\VID_1234&PID_5678\\SERIAL04")), status_insufficient_resources);
  machine_->run_pending();
  EXPECT_TRUE(started_when_told.empty()) << "a failed start's interfaces were told";
  EXPECT_TRUE(user::unregister_device_notification(render));
}

TEST_F(KsPnp, TheEndOfAProcessClosesItsDeviceHandles) {
  plug();
  {
    platform::simulated_process other("audio application");
    // The scope makes other the current process, so the handle opened next belongs to it.
    platform::process_scope scope(other);
    user::ks_client client;
    ASSERT_EQ(client.open_filter(render_path()), 0u);
    // One open file on the machine: the filter opened by the simulated process.
    EXPECT_EQ(machine_->open_file_count(), 1u);
    // A handle of one process means nothing in another.
    const user::handle h = client.filter();
    {
      // Back in the real process, the same handle value is not valid, so the request fails with
      // error_invalid_handle.
      platform::process_scope back(platform::simulated_process::real());
      std::uint32_t returned = 0;
      EXPECT_FALSE(user::device_io_control(h, ioctl_ks_property, nullptr, 0, nullptr, 0, &returned));
      EXPECT_EQ(user::get_last_error(), user::error_invalid_handle);
    }
    // Ending the process closes its handle, which drops the open file count and frees the filter
    // context.
    other.end();
    EXPECT_EQ(machine_->open_file_count(), 0u);
    EXPECT_EQ(log().open_filter_contexts, 0);
  }
}

TEST_F(KsPnp, ADriverLibraryIsLoadedFromItsFile) {
  // A path with no file behind it gives status_object_name_not_found.
  EXPECT_EQ(machine_->load_driver_library("missing", "/nonexistent/driver.so"), status_object_name_not_found);
  // KS_LIBRARY_DRIVER holds the path of a driver library; loading it registers the driver under
  // library_driver.
  ASSERT_EQ(machine_->load_driver_library("library_driver", KS_LIBRARY_DRIVER), status_success);
  device_description description = ks_test::test_device("ROOT\\LIBRARY\\0000");
  // Binds the new device to the library's service instead of the test driver.
  description.service = "library_driver";
  ASSERT_EQ(machine_->plug(description), status_success);
  // A set context shows the library's add routine handled the device.
  EXPECT_NE(machine_->device("ROOT\\LIBRARY\\0000")->context, nullptr) << "the library's add ran";
  ASSERT_EQ(machine_->remove("ROOT\\LIBRARY\\0000"), status_success);
  EXPECT_EQ(machine_->unload_driver("library_driver"), status_success);
}

}  // namespace

namespace {

using namespace ks;

// A device plugged before its driver is installed: a present node without a
// driver, its ids readable, which the driver update binds and starts once
// the service key names the installed library.
TEST_F(KsPnp, ADeviceWithoutAnInstalledDriverWaitsForTheUpdateThatBindsIt) {
  // A device whose service has neither a service key nor a driver file yet.
  device_description description = ks_test::test_device("USB\\VID_ABCD&PID_0001\\7");
  description.service = "later_driver";
  // plug succeeds without a driver: the node is present and waits, unstarted.
  ASSERT_EQ(machine_->plug(description), status_success);
  EXPECT_TRUE(machine_->device_present("USB\\VID_ABCD&PID_0001\\7"));
  EXPECT_TRUE(machine_->device_waiting_for_driver("USB\\VID_ABCD&PID_0001\\7"));
  EXPECT_FALSE(machine_->device_started("USB\\VID_ABCD&PID_0001\\7"));
  // The device list includes the waiting node with its properties, and one of them is its hardware
  // ids.
  const auto records = machine_->devices();
  const auto record = std::find_if(records.begin(), records.end(),
                                   [](const auto& r) { return r.instance_id == "USB\\VID_ABCD&PID_0001\\7"; });
  ASSERT_NE(record, records.end());
  EXPECT_TRUE(record->present);
  bool has_ids = false;
  for (const auto& property : record->properties) has_ids |= property.property == spdrp_hardwareid;
  EXPECT_TRUE(has_ids);

  // No installed driver yet: the update cannot bind.
  EXPECT_EQ(machine_->install_driver("USB\\VID_ABCD&PID_0001\\7", "later_driver"), status_object_name_not_found);
  // The driver library is copied into the machine's drivers folder under the name later.so.
  std::filesystem::copy_file(KS_LIBRARY_DRIVER, platform::drivers_folder() / "later.so");
  {
    // The key is scoped so it is closed before install_driver reads the service.
    platform::scoped_reg_key key;
    ASSERT_EQ(platform::reg_create_key(platform::hkey_local_machine, "System\\CurrentControlSet\\Services\\later_driver",
                                       platform::registry::key_all_access, key.out()),
              platform::registry::error_success);
    platform::reg_set_string(key.get(), "ImagePath", "System32\\drivers\\later.sys");
  }
  // With the key and the file in place, the update binds the waiting device and starts it.
  ASSERT_EQ(machine_->install_driver("USB\\VID_ABCD&PID_0001\\7", "later_driver"), status_success);
  EXPECT_TRUE(machine_->device_started("USB\\VID_ABCD&PID_0001\\7"));
  EXPECT_NE(machine_->device("USB\\VID_ABCD&PID_0001\\7")->context, nullptr) << "the library's add ran";
  // A second update leaves the running device as it is.
  EXPECT_EQ(machine_->install_driver("USB\\VID_ABCD&PID_0001\\7", "later_driver"), status_success);
  EXPECT_EQ(machine_->events("USB\\VID_ABCD&PID_0001\\7").front(), pnp_event::add);
  ASSERT_EQ(machine_->remove("USB\\VID_ABCD&PID_0001\\7"), status_success);

  // Plugged again, the installed driver serves it at once.
  ASSERT_EQ(machine_->plug(description), status_success);
  EXPECT_TRUE(machine_->device_started("USB\\VID_ABCD&PID_0001\\7"));
  ASSERT_EQ(machine_->remove("USB\\VID_ABCD&PID_0001\\7"), status_success);
}

TEST_F(KsPnp, ADriverlessDeviceLeavesByEitherRemovalAndComesBackDriverless) {
  device_description description = ks_test::test_device("USB\\VID_ABCD&PID_0002\\1");
  description.service = "nothing_installed";
  ASSERT_EQ(machine_->plug(description), status_success);
  // A driverless device leaves through a surprise removal as well and is no longer present
  // afterwards.
  EXPECT_EQ(machine_->surprise_remove("USB\\VID_ABCD&PID_0002\\1"), status_success);
  EXPECT_FALSE(machine_->device_present("USB\\VID_ABCD&PID_0002\\1"));
  ASSERT_EQ(machine_->plug(description), status_success);
  EXPECT_TRUE(machine_->device_waiting_for_driver("USB\\VID_ABCD&PID_0002\\1"));
  // Uninstalling removes the device's record completely, so install_driver afterwards returns
  // status_no_such_device.
  EXPECT_EQ(machine_->uninstall_device("USB\\VID_ABCD&PID_0002\\1"), status_success);
  EXPECT_EQ(machine_->device("USB\\VID_ABCD&PID_0002\\1"), nullptr);
  EXPECT_EQ(machine_->install_driver("USB\\VID_ABCD&PID_0002\\1", "nothing_installed"), status_no_such_device);
}

}  // namespace
