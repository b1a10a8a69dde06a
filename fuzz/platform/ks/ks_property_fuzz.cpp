// Input: one byte choosing the handle (filter, pin, other filter), two bytes
// of output length, then the property part as sent. Every answer must keep
// the reported byte count within the output buffer.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "platform/core/machine_root.h"
#include "platform/ks/pnp_manager.h"
#include "platform/user/ks_client.h"
#include "tests/platform/ks/test_driver.h"

namespace {

// Built once and shared by every input: it creates a fresh machine root, loads the test driver,
// plugs the test device, then opens the first listed render filter with its pin and the first
// listed capture filter. Any failed step stops the run through require_set_up.
struct fuzz_machine {
  ks::pnp_manager machine{ks::ks_worker::mode::pump};
  user::ks_client render;
  user::ks_client capture;

  fuzz_machine() {
    // The process id in the folder name gives each fuzzing process its own machine root.
    const auto root = std::filesystem::temp_directory_path() / ("yelt-ks-fuzz-" + std::to_string(getpid()));
    fuzz_support::require_set_up(platform::set_up_machine(root), "a fresh machine");
    // The root is named in the environment before the driver loads and the interfaces are listed.
    setenv(platform::machine_root_variable, root.c_str(), 1);
    fuzz_support::require_set_up(machine.load_driver(ks_test::service_name, ks_test::driver_entry) == 0,
                                 "the test driver does not load");
    fuzz_support::require_set_up(machine.plug(ks_test::test_device()) == 0, "the test device does not start");
    const auto renders = user::ks_interface_paths(ks::category_render);
    const auto captures = user::ks_interface_paths(ks::category_capture);
    fuzz_support::require_set_up(!renders.empty() && !captures.empty(), "the device's filters are not listed");
    fuzz_support::require_set_up(render.open_filter(renders.front()) == 0, "the render filter does not open");
    fuzz_support::require_set_up(render.open_pin(ks_test::render_pin, user::ks_pcm_format(2, 48000, 16, 16)) == 0,
                                 "the render pin does not open");
    fuzz_support::require_set_up(capture.open_filter(captures.front()) == 0, "the capture filter does not open");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Made on the first input and never deleted, so every later input reuses the same open handles.
  static fuzz_machine* machine = new fuzz_machine();
  if (size < 3) return 0;
  const std::uint8_t target = data[0] % 3;
  // The length is little-endian, then reduced below 4096: bytes 0x10 and 0x20 give 0x2010 = 8208,
  // and 8208 % 4096 = 16.
  const std::uint32_t output_length = static_cast<std::uint32_t>(data[1] | (data[2] << 8)) % 4096;
  std::vector<std::uint8_t> output(output_length, 0x5A);
  const user::handle h = target == 0   ? machine->render.filter()
                         : target == 1 ? machine->render.pin()
                                       : machine->capture.filter();
  std::uint32_t returned = 0;
  fuzz_support::reached();
  // With exactly three bytes, the property part is a null pointer of length 0; an empty output
  // buffer is also passed as null.
  user::device_io_control(h, ks::ioctl_ks_property, size > 3 ? data + 3 : nullptr, static_cast<std::uint32_t>(size - 3),
                          output.empty() ? nullptr : output.data(), output_length, &returned);
  // The machine runs in pump mode, so pending work runs here, before the returned count is
  // checked.
  machine->machine.run_pending();
  if (returned > output_length && user::get_last_error() != 234) std::abort();
  // Put the pin back to stop so each input starts from the same state.
  machine->render.set_state(ks::ks_state::stop);
  return 0;
}
