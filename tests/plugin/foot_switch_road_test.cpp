// The road of a foot-switch press across programs: machinehost runs the
// kernel side with a simulated P3.4e (or M9v), the API library lies in the
// machine's system folder, and vst2host runs the installed plug-in in real
// time on factory program 3, whose SWITCH 1 and EXT SWITCH toggle Octave's
// "On/Off" and whose PEDAL and EXT PEDAL drive its "1oct Lvl". The device's
// script presses and sweeps; the test checks what the host was told, what
// the sound did, and every message the interface received, byte for byte.
// Real time: every wait is for a recorded effect, with a generous time-out.

#include <gtest/gtest.h>

#include "tests/plugin/foot_switch_road_fixture.h"

namespace {

using namespace footswitch_test;


// The 55 Hz level of the output in frames [from, to) against the input's
// 110 Hz, skipping Octave's fade at the start; never below the noise floor.
double octaveDownLevel(const common::WavAudio& out, const common::WavAudio& in, std::size_t from, std::size_t to) {
  from += kRate / 10;
  if (to <= from + kRate / 10) return NAN;
  const double fundamental = common::bandLevelDb(in.channels[0], kRate, 110.0, from, to);
  return common::readBand(out.channels[0], kRate, 55.0, 27.5, fundamental, from, to).levelDb;
}

// The start-up traffic: the identity request, one status request after it,
// and the LEDs cleared in rounds of switches 1..5 (by the assigner when it
// is made, for the program the settings name and for the program the host
// selects), sent with model byte 0 until the identity reply came and with
// `model` after.
constexpr int kStartUpLedRounds = 3;

void expectStartUp(const std::vector<std::string>& messages, char model) {
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], kIdentityRequest);
  int status = 0;
  std::vector<std::string> leds;
  for (std::size_t i = 1; i < messages.size(); ++i) {
    if (messages[i] == maker(model, 0x7B)) ++status;
    else leds.push_back(messages[i]);
  }
  EXPECT_EQ(status, 1);
  ASSERT_EQ(leds.size(), static_cast<std::size_t>(5 * kStartUpLedRounds));
  bool identified = false;
  for (std::size_t i = 0; i < leds.size(); ++i) {
    const int index = static_cast<int>(i % 5);
    identified = identified || leds[i] == led(model, index, false);
    EXPECT_EQ(leds[i], led(identified ? model : 0, index, false)) << "message " << i;
  }
}

constexpr std::size_t kStartUpMessages = 2 + 5 * kStartUpLedRounds;

// A round of LEDs 1..5 off: a program applied, or the instance closing.
std::vector<std::string> clearRound(char model) {
  std::vector<std::string> round;
  for (int index = 0; index < 5; ++index) round.push_back(led(model, index, false));
  return round;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Checks the host's automation of one parameter against `values` (0..127
// for a pedal, which the host gets as value / 127).
void expectAutomation(const std::vector<Automation>& got, const std::vector<int>& values, const std::string& said) {
  ASSERT_EQ(got.size(), values.size()) << said;
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(got[i].value, values[i] / 127.0f, 1e-6) << i;
}

// The sound of a switch press, the pedal at 0 and at 127 and a second
// press, from the frames at which the host heard of them: Octave off until
// the press, on after it at its full one-octave level, silent at the
// pedal's 0, back at its 127.
void expectOctaveFollows(const common::WavAudio& out, const common::WavAudio& in, const std::vector<Automation>& switched,
                         const std::vector<Automation>& pedal) {
  const std::size_t press = switched[0].frame, down = pedal.front().frame, up = pedal.back().frame,
                    off = switched[2].frame;
  ASSERT_LT(press, down);
  ASSERT_LT(up, off);
  ASSERT_LE(off, out.frameCount());
  const double before = octaveDownLevel(out, in, press > kRate ? press - kRate : 0, press);
  const double on = octaveDownLevel(out, in, press, down);
  const double pedalAt0 = octaveDownLevel(out, in, down, pedal[1].frame);
  const double pedalAt127 = octaveDownLevel(out, in, up, off);
  EXPECT_GT(on - before, 20.0) << before << " dB before the press, " << on << " after";
  EXPECT_GT(on - pedalAt0, 20.0) << pedalAt0 << " dB with the pedal at 0";
  EXPECT_GT(pedalAt127 - pedalAt0, 20.0) << pedalAt127 << " dB with the pedal at 127";
}

TEST_F(FootSwitchRoad, SwitchAndPedalOfAP34eDriveOctaveAndTheHostAndLightTheLed) {
  ASSERT_TRUE(startMachine("p34e,input=silence,param=disable_rukrnlap:1"));
  // A MIDI control change 65 from the host stands for SWITCH 1 only with
  // MIDI control on; it is off, so this one (at 0.5 s) does nothing.
  ASSERT_TRUE(startHost({"--cc", std::to_string(kRate / 2) + ":65:127"}));
  ASSERT_TRUE(receives(device, maker('I', 0x7B))) << "identified as a P3.4e: the status request follows";
  ASSERT_TRUE(hostSays([](const HostReport& report) { return report.processed >= kRate; }));
  ASSERT_NO_FATAL_FAILURE(step(device, "switch 0 down", kSwitch1Parameter, 1));
  ASSERT_NO_FATAL_FAILURE(step(device, "switch 0 up", kSwitch1Parameter, 2));
  ASSERT_NO_FATAL_FAILURE(step(device, "pedal 0", kPedalParameter, 1));
  ASSERT_NO_FATAL_FAILURE(step(device, "pedal 64", kPedalParameter, 2));
  ASSERT_NO_FATAL_FAILURE(step(device, "pedal 127", kPedalParameter, 3));
  ASSERT_NO_FATAL_FAILURE(step(device, "switch 0 down", kSwitch1Parameter, 3));
  ASSERT_NO_FATAL_FAILURE(step(device, "switch 0 up", kSwitch1Parameter, 4));
  const HostReport report = stopHost();

  // Every message the interface received: the LED lit by the first press,
  // off again at the second, and the closing instance's clears.
  const std::vector<std::string> messages = settledMessages(device, kStartUpMessages + 7);
  ASSERT_EQ(messages.size(), kStartUpMessages + 7);
  expectStartUp({messages.begin(), messages.begin() + kStartUpMessages}, 'I');
  EXPECT_EQ(std::vector<std::string>(messages.begin() + kStartUpMessages, messages.end()),
            (std::vector<std::string>{led('I', 0, true), led('I', 0, false)} + clearRound('I')));

  // The host heard each press and release of SWITCH 1 and the pedal's
  // sweep, and nothing else: the control change 65 neither.
  const auto switched = automationOf(report, kSwitch1Parameter);
  const auto pedal = automationOf(report, kPedalParameter);
  expectAutomation(switched, {127, 0, 127, 0}, report.text);
  expectAutomation(pedal, {0, 64, 127}, report.text);
  EXPECT_EQ(report.automation.size(), 7u) << report.text;
  if (switched.size() == 4 && pedal.size() == 3) expectOctaveFollows(read(output), read(input), switched, pedal);
}

TEST_F(FootSwitchRoad, TheM9vsSwitchAndPedalDriveTheExtControls) {
  ASSERT_TRUE(startMachine("m9v,input=silence,param=disable_rukrnlap:1"));
  ASSERT_TRUE(startHost());
  ASSERT_TRUE(receives(device, maker('H', 0x7B))) << "identified as an M9v: the status request follows";
  ASSERT_TRUE(hostSays([](const HostReport& report) { return report.processed >= kRate; }));
  ASSERT_NO_FATAL_FAILURE(step(device, "switch 0 down", kM9vSwitchParameter, 1));
  ASSERT_NO_FATAL_FAILURE(step(device, "switch 0 up", kM9vSwitchParameter, 2));
  ASSERT_NO_FATAL_FAILURE(step(device, "pedal 0", kM9vPedalParameter, 1));
  ASSERT_NO_FATAL_FAILURE(step(device, "pedal 127", kM9vPedalParameter, 2));
  ASSERT_NO_FATAL_FAILURE(step(device, "switch 0 down", kM9vSwitchParameter, 3));
  ASSERT_NO_FATAL_FAILURE(step(device, "switch 0 up", kM9vSwitchParameter, 4));
  const HostReport report = stopHost();

  // The M9v's switch has no LED: the presses send nothing.
  const std::vector<std::string> messages = settledMessages(device, kStartUpMessages + 5);
  ASSERT_EQ(messages.size(), kStartUpMessages + 5);
  expectStartUp({messages.begin(), messages.begin() + kStartUpMessages}, 'H');
  EXPECT_EQ(std::vector<std::string>(messages.begin() + kStartUpMessages, messages.end()), clearRound('H'));

  const auto switched = automationOf(report, kM9vSwitchParameter);
  const auto pedal = automationOf(report, kM9vPedalParameter);
  expectAutomation(switched, {127, 0, 127, 0}, report.text);
  expectAutomation(pedal, {0, 127}, report.text);
  EXPECT_EQ(report.automation.size(), 6u) << report.text;
  if (switched.size() == 4 && pedal.size() == 2) expectOctaveFollows(read(output), read(input), switched, pedal);
}

TEST_F(FootSwitchRoad, InGlobalModeNextPatchOnSwitch2SelectsTheNextProgram) {
  // The instance settings a user left: global mode on, SWITCH 2 NEXT PATCH.
  const fs::path settings = machine_.home() / "Documents" / "YELT" / "QOV" / "setting";
  fs::create_directories(settings);
  std::ofstream(settings / "QovSettings.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GlobalData_Setting><BankFileName/><InputSource>0</InputSource>"
         "<MasterLv>0.5</MasterLv><PatchIdx>3</PatchIdx><AssignerData><GS_Assign1>8</GS_Assign1>"
         "<GS_Assign2>1</GS_Assign2><GS_Assign3>8</GS_Assign3><GS_Assign4>8</GS_Assign4><GS_Assign5>8</GS_Assign5>"
         "<GS_AssignH620>8</GS_AssignH620><Enable>true</Enable></AssignerData></GlobalData_Setting>\n";
  ASSERT_TRUE(startMachine("p34e,input=silence,param=disable_rukrnlap:1"));
  ASSERT_TRUE(startHost());
  ASSERT_TRUE(receives(device, maker('I', 0x7B)));
  script(device, "500 switch 1 down\n");
  // The press lights its LED; the next program, applied on the message
  // thread, clears the LEDs; then the release.
  ASSERT_TRUE(receivesAfter(device, led('I', 1, true), led('I', 4, false)));
  script(device, "0 switch 1 up\n");
  ASSERT_TRUE(automated(kSwitch1Parameter + 1, 2));
  const HostReport report = stopHost();
  EXPECT_EQ(report.program, kFootControlProgram + 1) << report.text;

  const std::vector<std::string> messages = settledMessages(device, kStartUpMessages + 12);
  ASSERT_EQ(messages.size(), kStartUpMessages + 12);
  expectStartUp({messages.begin(), messages.begin() + kStartUpMessages}, 'I');
  EXPECT_EQ(std::vector<std::string>(messages.begin() + kStartUpMessages, messages.end()),
            (std::vector<std::string>{led('I', 1, true)} + clearRound('I') + std::vector<std::string>{led('I', 1, false)} +
             clearRound('I')));
}

TEST_F(FootSwitchRoad, RemovingAndAttachingTheInterfaceAgainReopensTheLink) {
  ASSERT_TRUE(startMachine("p34e,input=silence,param=disable_rukrnlap:1"));
  ASSERT_TRUE(startHost());
  ASSERT_TRUE(receives(device, maker('I', 0x7B)));
  const int first = device;
  ASSERT_EQ(control("detach " + std::to_string(first)), "detached " + std::to_string(first) + "\n");
  ASSERT_TRUE(waitFor([] { return user::ks_interface_paths(ks::category_render).empty(); }));
  ASSERT_NE(device = attachStarted("p34e,input=silence,param=disable_rukrnlap:1"), 0);
  ASSERT_TRUE(receives(device, maker('I', 0x7B))) << "the link opened again and identified the new interface:\n"
                                                   << control("received " + std::to_string(device));
  ASSERT_NO_FATAL_FAILURE(step(device, "switch 0 down", kSwitch1Parameter, 1));
  ASSERT_NO_FATAL_FAILURE(step(device, "switch 0 up", kSwitch1Parameter, 2));
  const HostReport report = stopHost();
  expectAutomation(automationOf(report, kSwitch1Parameter), {127, 0}, report.text);

  // Every device change reopens the link, which asks who is there each
  // time; once a reply came, the status request; then the press and the
  // closing instance's clears.
  const std::vector<std::string> tail = std::vector<std::string>{led('I', 0, true)} + clearRound('I');
  ASSERT_TRUE(waitFor([&] {
    const auto all = received(device);
    return all.size() >= tail.size() && std::equal(tail.begin(), tail.end(), all.end() - static_cast<long>(tail.size()));
  })) << control("received " + std::to_string(device));
  const std::vector<std::string> messages = received(device);
  const std::vector<std::string> opening(messages.begin(), messages.end() - static_cast<long>(tail.size()));
  ASSERT_GE(opening.size(), 2u);
  EXPECT_EQ(opening.front(), kIdentityRequest);
  EXPECT_EQ(opening.back(), maker('I', 0x7B));
  for (const std::string& m : opening) EXPECT_TRUE(m == kIdentityRequest || m == maker('I', 0x7B)) << m;
}

TEST_F(FootSwitchRoad, TheDeviceClientsMessagesDoNotDisturbThePlugins) {
  ASSERT_TRUE(startMachine("p34e,input=silence,param=disable_rukrnlap:0"));
  // The client identifies the interface as the device starts.
  ASSERT_TRUE(receives(device, maker('I', 0x7B)));
  ASSERT_TRUE(startHost());
  ASSERT_TRUE(receives(device, maker('I', 0x7B), 2)) << "the plug-in's status request after the client's";
  ASSERT_NO_FATAL_FAILURE(step(device, "switch 0 down", kSwitch1Parameter, 1));
  ASSERT_NO_FATAL_FAILURE(step(device, "switch 0 up", kSwitch1Parameter, 2));
  const HostReport report = stopHost();

  // The client's identity request, "identified" and status request come
  // first, then the plug-in's messages as without it.
  const std::size_t client = 3;
  const std::vector<std::string> messages = settledMessages(device, client + kStartUpMessages + 6);
  ASSERT_EQ(messages.size(), client + kStartUpMessages + 6);
  EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + client),
            (std::vector<std::string>{kIdentityRequest, maker('I', 0x79), maker('I', 0x7B)}));
  expectStartUp({messages.begin() + client, messages.begin() + client + kStartUpMessages}, 'I');
  EXPECT_EQ(std::vector<std::string>(messages.begin() + client + kStartUpMessages, messages.end()),
            (std::vector<std::string>{led('I', 0, true)} + clearRound('I')));
  expectAutomation(automationOf(report, kSwitch1Parameter), {127, 0}, report.text);
  EXPECT_EQ(report.automation.size(), 2u) << report.text;
}

}  // namespace
