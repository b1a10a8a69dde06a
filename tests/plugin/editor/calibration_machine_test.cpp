// The pedal calibration dialog on the instance's device link (command 68)
// with machinehost running a simulated P3.4e in another process, the
// package's driver and API library between them; real processes, real
// time: every wait is for a recorded effect, with a generous time-out.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/package_constants.h"
#include "platform/core/machine_root.h"
#include "platform/ks/ks_guid.h"
#include "platform/user/ks_client.h"
#include "plugin/core/controller/InstController.h"
#include "plugin/core/hub/MultiInstance.h"
#include "plugin/editor/QovJuce_PedalCalibrationDlg.h"
#include "tests/plugin/dsp_main_fixture.h"
#include "tests/support/probe_process.h"

namespace {

namespace fs = std::filesystem;
using Dlg = QovJuce_PedalCalibrationDlg;
using yelt::test::machinehost_control;
using yelt::test::probe_process;

// Generous: this runs under sanitizers on a loaded machine.
constexpr int kPatienceMs = 60000;

// Runs the message loop until `done`, up to the patience.
bool pumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
  }
  return true;
}

std::string maker(int command) {
  char text[32];
  std::snprintf(text, sizeof text, "F0 %02X 7F 49 %02X F7", common::midi_manufacturer_byte, command);
  return text;
}

class CalibrationOnHostedMachine : public dsptest::DspMainTest {
protected:
  void TearDown() override {
    instance.reset();
    if (host) {
      EXPECT_EQ(host->signal_and_wait(SIGTERM), 0);
    }
  }

  // machinehost with one P3.4e attached as `spec` says, and an instance
  // whose hub's link identified it.
  void start(const std::string& spec) {
    fs::create_directories(platform::drivers_folder());
    fs::copy_file(DRIVER_MODULE, platform::drivers_folder() / "ylm9p3au.so", fs::copy_options::overwrite_existing);
    fs::copy_file(YLM9P3AP_PATH, platform::system_folder() / "ylm9p3ap.so", fs::copy_options::overwrite_existing);
    host = std::make_unique<probe_process>(
        MACHINEHOST, std::vector<std::string>{"--root", platform::machine_root().string(), "--attach", spec});
    bool serving = false;
    for (std::string line = host->read_line(); !line.empty() && !serving; line = host->read_line())
      serving = line.rfind("serving ", 0) == 0;
    ASSERT_TRUE(serving);
    ASSERT_TRUE(pumpUntil([] { return !user::ks_interface_paths(ks::category_render).empty(); }));
    instance = std::make_unique<DspMain>();
    ASSERT_TRUE(instance->ensureInitialised());
    ASSERT_TRUE(pumpUntil([] {
      MultiInstance* hub = MultiInstance::getInstanceIfCreated();
      return hub != nullptr && hub->identifiedModel() == 2;
    }));
  }

  std::shared_ptr<VendorIO::VendorIOLink> link() {
    std::shared_ptr<VendorIO::VendorIOLink> link;
    EXPECT_EQ(instance->getController()->dispatchCommand(InstCommand::getVendorIO, 0, 0, 0, &link),
              InstCommand::kSuccess);
    return link;
  }

  // The calibration commands device `number` received, in order.
  static std::vector<std::string> calibration(int number) {
    std::vector<std::string> picked;
    for (const std::string& m : machinehost_control(MACHINEHOST, platform::machine_root().string(),
                                                    {"received", std::to_string(number)}))
      for (int command : {0x68, 0x69, 0x6A, 0x6E})
        if (m == maker(command)) picked.push_back(m);
    return picked;
  }

  // The first line of machinehost's answer to a control command; empty when none.
  static std::string firstLine(const std::vector<std::string>& words) {
    const auto lines = machinehost_control(MACHINEHOST, platform::machine_root().string(), words);
    return lines.empty() ? std::string() : lines.front();
  }

  static bool received(int number, const std::vector<int>& commands) {
    std::vector<std::string> expected;
    for (int command : commands) expected.push_back(maker(command));
    return pumpUntil([&] { return calibration(number) == expected; });
  }

  static bool shows(Dlg& dialog, int step, bool succeeded, Dlg::ButtonId button) {
    return pumpUntil([&] {
      return dialog.getStep() == step && dialog.hasSucceeded() == succeeded && dialog.getButton(button).isVisible();
    });
  }

  // Both steps through the dialog; the interface's answers decide the end.
  void calibrate(bool fails) {
    {
      Dlg dialog(link());
      ASSERT_TRUE(received(1, {0x68}));
      click(dialog, Dlg::next1);
      ASSERT_TRUE(received(1, {0x68, 0x69}));
      ASSERT_TRUE(shows(dialog, Dlg::secondStep, false, Dlg::next2)) << "the interface's 0x6B";
      click(dialog, Dlg::next2);
      ASSERT_TRUE(received(1, {0x68, 0x69, 0x6A}));
      EXPECT_TRUE(shows(dialog, Dlg::finished, !fails, Dlg::finish));
      EXPECT_FALSE(dialog.getButton(Dlg::close).isVisible());
    }
    EXPECT_TRUE(received(1, {0x68, 0x69, 0x6A, 0x6E}));
  }

  static void click(Dlg& dialog, Dlg::ButtonId id) {
    ASSERT_TRUE(dialog.getButton(id).isVisible());
    dialog.getButton(id).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
  }

  std::unique_ptr<probe_process> host;
  std::unique_ptr<DspMain> instance;
};

TEST_F(CalibrationOnHostedMachine, TheInterfacesAnswersLeadTheDialogToSuccess) {
  start("p34e,input=silence,param=disable_rukrnlap:1");
  calibrate(false);
}

TEST_F(CalibrationOnHostedMachine, AnInterfaceAttachedToFailShowsTheFailure) {
  start("p34e,input=silence,param=disable_rukrnlap:1,calibration=failure");
  calibrate(true);
}

// The hub closes and reopens its one link when the interface goes and comes
// back; the dialog keeps working on it until it closes, on the new interface.
TEST_F(CalibrationOnHostedMachine, AnInterfaceDetachedAndAttachedWhileTheDialogIsOpenLeavesItWorking) {
  start("p34e,input=silence,param=disable_rukrnlap:1");
  auto dialog = std::make_unique<Dlg>(link());
  ASSERT_TRUE(received(1, {0x68}));
  EXPECT_EQ(firstLine({"detach", "1"}), "detached 1");
  // The removal reaches this process (and its hub) before the next comes.
  ASSERT_TRUE(pumpUntil([] { return user::ks_interface_paths(ks::category_render).empty(); }));
  ASSERT_EQ(firstLine({"attach", "p34e,serial=YLN,input=silence,param=disable_rukrnlap:1"}).rfind("attached 2 ", 0), 0u);
  // The reopened link asked the new interface who it is.
  ASSERT_TRUE(pumpUntil([] {
    for (const std::string& m : machinehost_control(MACHINEHOST, platform::machine_root().string(), {"received", "2"}))
      if (m == "F0 7E 7F 06 01 F7") return true;
    return false;
  }));
  // The dialog's step reaches the new interface, which was never told to
  // start and so does not answer: the dialog stays where it is.
  click(*dialog, Dlg::next1);
  ASSERT_TRUE(received(2, {0x69}));
  juce::MessageManager::getInstance()->runDispatchLoopUntil(2 * Dlg::kTimerMs);
  EXPECT_EQ(dialog->getStep(), Dlg::firstStep);
  EXPECT_TRUE(dialog->getButton(Dlg::next1).isVisible());
  dialog.reset();
  EXPECT_TRUE(received(2, {0x69, 0x6E}));
}

}  // namespace
