// linkinfo [SECONDS]: opens the plug-in's device link (the same code the
// plug-in runs) on the machine named by YELT_MACHINE_ROOT, waits up to
// SECONDS (default 10) for the interface's identity reply, and prints what
// the link read:
//   model P3.4e
//   driver <framework version text>
//   firmware <the interface's version text>
// Exit status 0 when the interface identified itself, 1 when no interface
// answered, 2 on a usage error.
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "plugin/core/device/ListnerVendorIO.h"
#include "plugin/core/device/VendorIONative.h"
#include "plugin/core/device/VendorUnits.h"

namespace {

class IdentityWaiter : public ListnerVendorIO {
public:
  void onDeviceEvent() override {}
  void onDeviceIdentified() override {
    std::lock_guard<std::mutex> guard(lock);
    identified = true;
    changed.notify_all();
  }
  bool waitFor(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, limit, [this] { return identified; });
  }

private:
  std::mutex lock;
  std::condition_variable changed;
  bool identified = false;
};

const char* modelName(int model) {
  switch (model) {
    case VendorUnits::kLinkModelM9v: return "M9v";
    case VendorUnits::kLinkModelP34e: return "P3.4e";
    default: return "unknown";
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  if (argc > 2) {
    std::fprintf(stderr, "usage: linkinfo [SECONDS]\n");
    return 2;
  }
  if (argc == 2) {
    const std::string_view text(argv[1]);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 600) {
      std::fprintf(stderr, "usage: linkinfo [SECONDS] (1 to 600)\n");
      return 2;
    }
  }

  IdentityWaiter waiter;
  VendorIO::VendorIONative link(&waiter);
  if (!link.open()) {
    std::fprintf(stderr, "linkinfo: no interface: the system-exclusive channel did not open\n");
    return 1;
  }
  if (!waiter.waitFor(std::chrono::seconds(seconds))) {
    std::fprintf(stderr, "linkinfo: the interface sent no identity reply in %d s\n", seconds);
    return 1;
  }
  char driver[64];
  char firmware[64];
  link.driverText(driver);
  link.firmwareText(firmware);
  std::printf("model %s\ndriver %s\nfirmware %s\n", modelName(link.deviceState().model), driver, firmware);
  return 0;
}
