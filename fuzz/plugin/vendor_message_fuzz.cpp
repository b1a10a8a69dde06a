// Messages from the interface, as the device link reads them: arbitrary
// byte strings queued on a scripted channel and delivered in wake-ups of a
// few messages each. Every event the link reports must be one of its kinds
// with values in their ranges, and the state must stay in its ranges.
// Input: records {byte wake-up mark, 2 bytes length (little-endian), bytes};
// a mark with its low bit set wakes the link after that record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/fuzz_reached.h"
#include "plugin/core/device/VendorIONative.h"
#include "tests/plugin/vendor/fake_sysex_channel.h"

namespace {

struct CheckingListener : ListnerVendorIO {
  void onDeviceEvent() override {
    const bool control = event.kind >= 1 && event.kind <= 5;
    const bool report = event.kind >= 6 && event.kind <= 8;
    if (control && (event.value < 0 || event.value > 255 || event.index < 0 || event.index > 4)) std::abort();
    if (report && (event.index != 0 || event.value != 0)) std::abort();
    if (event.kind == 12 && (event.value < 0 || event.value > 255 * 128 + 255)) std::abort();
    if (!control && !report && event.kind != 12) std::abort();
  }
  void onDeviceIdentified() override {}
};

void checkState(const VendorIO::VendorDeviceState& state) {
  if (state.model < 0 || state.model > 2 || state.version[3] != 0) std::abort();
  for (int setting : {state.setting0, state.setting1, state.setting3})
    if (setting < 0 || setting > 3) std::abort();
  for (int position : {state.setting2, state.smallPedal, state.smallSwitch, state.largePedal})
    if (position < 0 || position > 255) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vendor_test::FakeSysexChannel channel;
  CheckingListener listener;
  VendorIO::VendorIONative link(&listener, [&] { return channel.api(); });
  fuzz_support::require_set_up(link.open(), "the device link does not open");
  fuzz_support::reached();
  for (std::size_t i = 0; i + 3 <= size;) {
    const bool wake = (data[i] & 1) != 0;
    const std::size_t length = std::min<std::size_t>(data[i + 1] | (data[i + 2] << 8), size - i - 3);
    i += 3;
    channel.queue(std::vector<std::uint8_t>(data + i, data + i + length));
    i += length;
    if (wake && !channel.wakeAndWait()) std::abort();
  }
  if (!channel.wakeAndWait()) std::abort();
  checkState(link.deviceState());
  return 0;
}
