// The driver on the simulated machine: loaded and plugged through the Plug
// and Play manager, its filters found and opened from user mode, and the
// private requests answered through the device I/O path.

#include "common/product_identity.h"
#include <gtest/gtest.h>

#include <algorithm>

#include "common/bounded_text.h"
#include "common/control_request.h"
#include "common/records.h"
#include "platform/core/process.h"
#include "platform/kernel/pool.h"
#include "platform/ks/ks_guid.h"
#include "platform/ks/pnp_manager.h"
#include "platform/registry/nt_registry.h"
#include "platform/user/ks_client.h"
#include "usb/driver_globals.h"
#include "tests/support/machine_fixture.h"
#include "tests/usb/private_channel.h"
#include "tests/usb/test_device.h"
#include "usb/ks_binding.h"

namespace usb_test {
namespace {

using namespace common;

// Service name under which the driver is loaded, plugged, removed and unloaded; its registry key
// is rebuilt from it in DriverEntryLoadsDriverParametersAndUnloadForgetsThePath.
constexpr const char* service = common::driver_service_name;
// Instance id that the fixture plugs, and the key the tests use to find the device, remove it or
// read its reported power states.
constexpr const char* instance = "USB\\VID_F1E7&PID_0390\\SERIAL01";

// Driver entry handed to the manager: it calls usb::ks_driver_entry with a factory that builds a
// test_device with publish_filters set and returns it as a usb::AudioDevice. The static_casts to
// test_device further down rely on this factory.
nt_status entry(ks::ks_driver_object* driver, std::string_view registry_path) {
  return usb::ks_driver_entry(driver, registry_path, [] {
    auto device = std::make_unique<test_device>();
    device->publish_filters = true;
    return std::unique_ptr<usb::AudioDevice>(std::move(device));
  });
}

using channel = private_channel;

// The returned buffer goes out as the request and also takes the reply: the get in
// SessionAnswersThroughTheDevicePath reads the stored number back from it.
std::vector<std::uint8_t> parameter(std::uint32_t op, const std::string& name, std::uint32_t type,
                                    std::vector<std::uint8_t> data) {
  return parameter_payload(op, name, type, data);
}

// Each test starts with the driver loaded and one device plugged; TearDown drops the whole
// manager, which takes the device and driver with it.
class EndToEndTest : public yelt::test::MachineTest {
 protected:
  void SetUp() override {
    // Pump mode: queued work waits until a test calls run_pending, as the tests do after closing
    // the last handle.
    machine = std::make_unique<ks::pnp_manager>(ks::ks_worker::mode::pump);
    ASSERT_EQ(machine->load_driver(service, entry), status_success);
    // Snapshot taken after the load but before the plug, so the pool check in
    // PurgedEnginesLeaveWithTheirLastHolder counts only what the device and its sessions allocate.
    pool_before_plug = platform::kernel::pool_outstanding();
    ks::device_description description;
    description.instance_id = instance;
    description.hardware_ids = {"USB\\VID_F1E7&PID_0390"};
    description.service = service;
    description.device_description = "M9v";
    ASSERT_EQ(machine->plug(description), status_success);
  }
  void TearDown() override { machine.reset(); }

  // First interface path registered for the category, or an empty string when none is.
  std::string path(const common::guid& category) {
    const auto paths = user::ks_interface_paths(category);
    return paths.empty() ? std::string() : paths.front();
  }

  std::unique_ptr<ks::pnp_manager> machine;
  std::int64_t pool_before_plug = 0;
};

// Exactly one render and one capture interface exist, and the engines come in the order WAVEOUT01,
// then MIDIIN01; later tests take front() as wave and back() as MIDI.
TEST_F(EndToEndTest, FiltersAreFoundAndNamed) {
  const auto render = user::ks_interface_paths(ks::category_render);
  const auto capture = user::ks_interface_paths(ks::category_capture);
  ASSERT_EQ(render.size(), 1u);
  ASSERT_EQ(capture.size(), 1u);
  auto* device = usb::device_of(machine->device(instance));
  ASSERT_NE(device, nullptr);
  std::vector<std::string> names;
  for (const auto& engine : device->engines()) names.emplace_back(engine->name);
  EXPECT_EQ(names, (std::vector<std::string>{"WAVEOUT01", "MIDIIN01"}));
}

TEST_F(EndToEndTest, InterfacesCarryFriendlyNames) {
  // Both friendly names start with the device description "M9v" given at plug time.
  EXPECT_EQ(friendly_names(ks::category_audio), (std::vector<std::u16string>{u"M9v MIDI In", u"M9v Wave Out"}));
}

// After remove and unload the driver forgets its service key path and driver object. A DWORD 0 is
// then written under the service key, and the reloaded driver must report that 0, so the
// parameters are read at entry.
TEST_F(EndToEndTest, DriverEntryLoadsDriverParametersAndUnloadForgetsThePath) {
  EXPECT_EQ(usb::the_driver().service_key_path(),
            std::u16string(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\YLM9VP34EAudioSrv"));
  ASSERT_EQ(machine->remove(instance), status_success);
  ASSERT_EQ(machine->unload_driver(service), status_success);
  EXPECT_TRUE(usb::the_driver().service_key_path().empty());
  EXPECT_EQ(usb::the_driver().driver_object, nullptr);

  namespace reg = platform::registry;
  reg::key_handle key = 0;
  const std::string path = ks::pnp_manager::service_key_path(service);
  // create_key works relative to local_machine_key, so the "\Registry\Machine\" prefix is cut off;
  // the rest is widened char by char, which suits this ASCII path.
  const std::string below_machine = path.substr(std::string("\\Registry\\Machine\\").size());
  ASSERT_EQ(reg::create_key(reg::local_machine_key, std::u16string(below_machine.begin(), below_machine.end()),
                            reg::key_set_value, reg::create_mode::with_missing_parents, key, nullptr),
            reg::result::ok);
  const std::uint32_t off = 0;
  reg::nt_set_value_key(key, u"midi_timestamp_st", reg::reg_dword, &off, 4);
  reg::close_key(key);
  ASSERT_EQ(machine->load_driver(service, entry), status_success);
  EXPECT_EQ(usb::the_driver().parameters.get(usb::driver_param_midi_timestamp_st), 0u);
}

// One session on the render filter runs through identity, driver info, a rejected foreign open,
// and the parameter set, get, describe and delete operations.
TEST_F(EndToEndTest, SessionAnswersThroughTheDevicePath) {
  channel wave(path(ks::category_render));
  ASSERT_EQ(wave.opened, 0u);
  ASSERT_EQ(wave.open_session(), 0u);
  EXPECT_EQ(wave.driver_identity, driver_id_string);
  EXPECT_NE(wave.session, 0u);

  driver_info info{};
  ASSERT_EQ(wave.request(ctrl_driver_info, info), 0u);
  EXPECT_EQ(copy_text_out(info.file_name), "ylm9p3au.sys");

  // Wrong identity: not supported (50).
  open_request wrong{};
  copy_text_in(wrong.client_identity, "someone else");
  EXPECT_EQ(wave.request(ctrl_open, wrong), error_not_supported);

  // Parameters: set (stored, reset needed: 288), get, describe, delete.
  auto set = parameter(parameter_op_set_device, "def_sr", parameter_type_number, dword_bytes(48000));
  EXPECT_EQ(wave.request(ctrl_parameter, set), error_reset_needed);
  auto get = parameter(parameter_op_get_device, "def_sr", 0, std::vector<std::uint8_t>(4));
  std::uint32_t returned = 0;
  ASSERT_EQ(wave.request(ctrl_parameter, get, &returned), 0u);
  // The reply fills 80 bytes, and the number sits in the last four of them, at offset 76.
  EXPECT_EQ(returned, 80u);
  std::uint32_t rate = 0;
  std::memcpy(&rate, get.data() + 76, 4);
  EXPECT_EQ(rate, 48000u);

  // Asks for the device parameter descriptor at index 1.
  param_descriptor_request describe{param_kind_device, 1, {}};
  ASSERT_EQ(wave.request(ctrl_param_descriptor, describe), 0u);
  EXPECT_EQ(copy_text_out(describe.descriptor.name), "isoch_packets_per_descriptor");

  auto remove = parameter(parameter_op_delete_device, "def_sr", 0, {});
  EXPECT_EQ(wave.request(ctrl_parameter, remove), 0u);
  // Once deleted, the value is gone, so the same get now fails with file not found.
  get = parameter(parameter_op_get_device, "def_sr", 0, std::vector<std::uint8_t>(4));
  EXPECT_EQ(wave.request(ctrl_parameter, get), error_file_not_found);
  // A driver-scope write to "ImagePath" is refused with invalid parameter.
  auto system_value = parameter(parameter_op_set_driver, "ImagePath", parameter_type_text, {'x'});
  EXPECT_EQ(wave.request(ctrl_parameter, system_value), error_invalid_parameter);

  // The parameter landed in the device's hardware key.
  auto set_mute = parameter(parameter_op_set_device, "mute_asio", parameter_type_number, dword_bytes(1));
  EXPECT_EQ(wave.request(ctrl_parameter, set_mute), 0u);
  // The static_cast holds because entry's factory only builds test_device objects.
  auto* device = static_cast<test_device*>(usb::device_of(machine->device(instance)));
  EXPECT_EQ(device->live_parameters().get(usb::usb_param_mute_asio), 1u);
}

// Stages run in order 1, 2, 3 from the session that began them; a second session is refused while
// the reset runs, and the log records two stops and one start.
TEST_F(EndToEndTest, StagedResetRoundTrip) {
  channel wave(path(ks::category_render));
  channel midi(path(ks::category_capture));
  ASSERT_EQ(wave.open_session(), 0u);
  ASSERT_EQ(midi.open_session(), 0u);
  EXPECT_NE(wave.session, midi.session);
  auto* device = static_cast<test_device*>(usb::device_of(machine->device(instance)));
  device->log.clear();

  reset_request stage{reset_op_run_stage, 1};
  ASSERT_EQ(wave.request(ctrl_reset, stage), 0u);
  EXPECT_EQ(midi.request(ctrl_reset, stage), error_busy);  // another reset under way
  stage.stage = 2;
  ASSERT_EQ(wave.request(ctrl_reset, stage), 0u);
  stage.stage = 3;
  ASSERT_EQ(wave.request(ctrl_reset, stage), 0u);
  // Running stage 3 again after the reset has ended is refused.
  EXPECT_EQ(wave.request(ctrl_reset, stage), error_invalid_parameter);
  EXPECT_EQ(device->log, (std::vector<std::string>{"stop@1", "stop@2", "start@3"}));
}

// With both engines marked stale, a full reset drops them from the device and removes both
// interfaces. The weak pointers watch each engine's lifetime without keeping it alive.
TEST_F(EndToEndTest, PurgedEnginesLeaveWithTheirLastHolder) {
  auto* device = static_cast<test_device*>(usb::device_of(machine->device(instance)));
  std::weak_ptr<usb::stream_engine> midi_engine = device->engines().back();
  std::weak_ptr<usb::stream_engine> wave_engine = device->engines().front();
  ASSERT_EQ(std::string(midi_engine.lock()->name), "MIDIIN01");
  midi_engine.lock()->stale = true;
  wave_engine.lock()->stale = true;

  auto wave = std::make_unique<channel>(path(ks::category_render));
  ASSERT_EQ(wave->open_session(), 0u);
  for (std::uint32_t stage = 1; stage <= 3; ++stage) {
    reset_request request{reset_op_run_stage, stage};
    ASSERT_EQ(wave->request(ctrl_reset, request), 0u);
  }
  EXPECT_TRUE(device->engines().empty());
  EXPECT_TRUE(user::ks_interface_paths(ks::category_capture).empty());
  EXPECT_TRUE(user::ks_interface_paths(ks::category_render).empty());
  // Nothing holds the MIDI engine any more; the open wave filter still holds its own.
  EXPECT_TRUE(midi_engine.expired());
  ASSERT_FALSE(wave_engine.expired());
  driver_info info{};
  // The purged filter stays open but no longer answers requests.
  EXPECT_EQ(wave->request(ctrl_driver_info, info), error_gen_failure);

  // The last filter's close lets the factory go, and with it the engine.
  wave.reset();
  // The close queues the rest of the teardown; run_pending runs it, and only then does the wave
  // engine expire.
  machine->run_pending();
  EXPECT_TRUE(wave_engine.expired());
  // Sessions, bindings and engines are all back in the pool (the watching
  // weak pointers share the engines' blocks, so they go first).
  midi_engine.reset();
  wave_engine.reset();
  EXPECT_EQ(platform::kernel::pool_outstanding(), pool_before_plug);
}

// After a surprise removal the interface disappears and the open session's requests fail, but the
// device stays present until its last handle closes.
TEST_F(EndToEndTest, SurpriseRemovalWithASessionOpen) {
  auto wave = std::make_unique<channel>(path(ks::category_render));
  ASSERT_EQ(wave->open_session(), 0u);
  reset_request stage{reset_op_run_stage, 1};
  ASSERT_EQ(wave->request(ctrl_reset, stage), 0u);

  ASSERT_EQ(machine->surprise_remove(instance), status_success);
  EXPECT_TRUE(user::ks_interface_paths(ks::category_render).empty());
  driver_info info{};
  EXPECT_NE(wave->request(ctrl_driver_info, info), 0u);
  wave.reset();  // the last handle goes: Remove follows
  machine->run_pending();
  EXPECT_FALSE(machine->device_present(instance));
}

// A sleep and wake cycle runs the same stop, stop, start sequence as a staged reset, and the last
// power state reported is D0.
TEST_F(EndToEndTest, SleepAndWakeRunTheStages) {
  auto* device = static_cast<test_device*>(usb::device_of(machine->device(instance)));
  device->log.clear();
  ASSERT_EQ(machine->sleep(), status_success);
  ASSERT_EQ(machine->wake(), status_success);
  EXPECT_EQ(device->log, (std::vector<std::string>{"stop@1", "stop@2", "start@3"}));
  const auto reports = machine->reported_power_states(instance);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.back(), ks::device_power_state::d0);
}

// The owner asks for 48000 and finishes stage 1, then its process ends while the machine sleeps.
// Only stop@2 runs before the wake, and the wake adds start@3. Afterwards no reset stage is
// pending, and the wave engine streams at the rate the owner asked for.
TEST_F(EndToEndTest, SleepDuringAResetWhoseOwnerDiesEndsWithAudioRunning) {
  auto* device = static_cast<test_device*>(usb::device_of(machine->device(instance)));
  platform::simulated_process program("owner");
  std::unique_ptr<channel> owner;
  {
    // Opened under this scope, the channel's handles belong to the program, so program.end()
    // closes them.
    platform::process_scope scope(program);
    owner = std::make_unique<channel>(path(ks::category_render));
    ASSERT_EQ(owner->open_session(), 0u);
    samplerate_request rate{samplerate_op_set, 48000};
    ASSERT_EQ(owner->request(ctrl_samplerate, rate), error_reset_needed);
    reset_request stage{reset_op_run_stage, 1};
    ASSERT_EQ(owner->request(ctrl_reset, stage), 0u);
  }
  device->log.clear();
  ASSERT_EQ(machine->sleep(), status_success);
  // The handles close while the machine is still asleep, and run_pending lets the queued close
  // work go ahead.
  program.end();  // its handles close while the machine sleeps
  machine->run_pending();
  EXPECT_EQ(device->log, (std::vector<std::string>{"stop@2"}));

  ASSERT_EQ(machine->wake(), status_success);
  EXPECT_EQ(device->log, (std::vector<std::string>{"stop@2", "start@3"}));
  EXPECT_EQ(machine->reported_power_states(instance).back(), ks::device_power_state::d0);
  EXPECT_EQ(device->current_reset_stage(), 0u);
  auto* wave = dynamic_cast<fake_engine*>(device->engines().front().get());
  ASSERT_NE(wave, nullptr);
  ASSERT_TRUE(wave->is_isochronous_audio());
  EXPECT_TRUE(wave->streaming);
  EXPECT_EQ(wave->current_rate(), 48000u);
  // The owner is released under the same program scope in which its handles were opened.
  platform::process_scope scope(program);
  owner.reset();
}

}  // namespace
}  // namespace usb_test
