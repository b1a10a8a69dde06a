// A foot switch's bank step with 100 banks in the folder against selecting
// the bank it lands on directly. The press runs the assigner's NEXT BANK or
// PREV BANK over a real bank folder: the bank list, the current bank and the
// validity of the banks it passes (the manager's answers, as commands 42, 40
// and 60 give them), then the selection its bank-select request leads to
// (the request's hop to the message thread left out, so both sides select
// the same bank the same way). Selecting directly is what the editor's bank
// list does: the bank's validity asked, then the bank selected. The banks
// hold 128 empty patches each, the smallest a bank is, so the press's own
// work weighs most.
//
// The manager keeps the current bank and a few before it in memory, so a
// selection costs a file read or a status check depending on what was
// selected before. The direct selection runs on a second manager over the
// same folder that selected the same banks in the same order: both sides
// find the bank they land on read already, or both read it.
//
// Runs: NEXT from bank k (landing on a bank not held in memory), PREV from
// the first bank (wrapping to the last, held in memory), and NEXT from just
// before a bank that went bad after the scan (passed over). Each pair is
// timed alternately in one run from the same current bank; the program ends
// with the ratios against their goal: a press costs at most 1.2 times
// selecting its bank directly.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "bench/support/paired_timing.h"
#include "common/safe_replace.h"
#include "plugin/core/assigner/Assigner.h"
#include "plugin/core/controller/ExternalCtrl.h"
#include "plugin/core/patch/BankFile.h"
#include "plugin/core/patch/BlankAssignments.h"
#include "plugin/core/patch/MachineParameterRecord.h"
#include "plugin/core/patch/PatchManager.h"
#include "plugin/core/patch/RecordBytes.h"

namespace {

constexpr int kBanks = 100;
constexpr int kBadBank = 50;
constexpr double kGoal = 1.2;
constexpr int kH621 = 1;
constexpr int kNextSwitch = 1, kPrevSwitch = 2;

// An empty patch: no items, the blank assignments.
std::vector<std::uint8_t> emptyPatchRecord(int slot) {
  std::vector<std::uint8_t> graph;
  appendU32(graph, 0);
  appendF32(graph, 0.5f);
  appendU32(graph, 24);
  for (std::int32_t v : {-1, 0, 0, 0, 0, 0}) appendI32(graph, v);
  std::vector<std::uint8_t> assign;
  BlankAssignments::writeBlock(assign);
  std::vector<std::uint8_t> record;
  appendRecord(record, juce::String("Patch ") + juce::String(slot), 0, assign, graph);
  return record;
}

// What the assigner asks of the instance for a bank step, answered by the
// manager as the instance's commands answer it; a bank-select request
// selects the bank at once.
class BankCommands : public InstCommandDispatcher {
public:
  explicit BankCommands(PatchManager& manager) : manager(manager) {}
  int dispatchCommand(int command, int a, int, int, void* data) override {
    switch (command) {
      case InstCommand::isActiveInstance:
        return InstCommand::kSuccess;
      case InstCommand::getBankNames:
        manager.copyBankNames(*static_cast<juce::StringArray*>(data));
        return InstCommand::kSuccess;
      case InstCommand::getCurrentBank:
        return manager.getCurrentBank();
      case InstCommand::isValidBank:
        return manager.isValidBank(a) ? InstCommand::kSuccess : InstCommand::kFailure;
      case InstCommand::applyExternalCtrl: {
        const auto* ctrl = static_cast<const ExternalCtrl*>(data);
        if (ctrl->kind == ExternalCtrl::bankSelect) selected = manager.selectBank(ctrl->value);
        return InstCommand::kSuccess;
      }
      default:
        return InstCommand::kFailure;
    }
  }
  bool selected = false;

private:
  PatchManager& manager;
};

class BankFolder {
public:
  BankFolder() {
    char pattern[] = "/tmp/yelt-bank-step-bench-XXXXXX";
    folder = mkdtemp(pattern);
    BankContent content;
    for (int slot = 0; slot < kBankSlots; ++slot) {
      content.records.emplace_back(emptyPatchRecord(slot));
      content.patchNames.add(juce::String("Patch ") + juce::String(slot));
    }
    const std::vector<std::uint8_t> bytes = bankBytes(content);
    bankSize = bytes.size();
    for (int b = 0; b < kBanks; ++b) {
      char name[16];
      std::snprintf(name, sizeof name, "%03d.qvb", b);
      common::replace_file_safely(folder / name, bytes.data(), bytes.size());
    }
    scanned = manager.setBankFolder(juce::String(folder.string())) &&
              direct.setBankFolder(juce::String(folder.string()));
    // Gone bad after the scan: still listed, passed over by the steps.
    common::replace_file_safely(folder / "050.qvb", "bad");
    assigner.toggleGlobalMode();
    assigner.setGlobalSetting(kH621, kNextSwitch, GlobalSettingInfo::nextBank, -1, nullptr);
    assigner.setGlobalSetting(kH621, kPrevSwitch, GlobalSettingInfo::prevBank, -1, nullptr);
  }
  ~BankFolder() { std::filesystem::remove_all(folder); }

  bool ready() {
    for (PatchManager* side : {&manager, &direct})
      if (side->getBankNames().size() != kBanks || side->isValidBank(kBadBank)) return false;
    return scanned;
  }
  // The editor's way: the bank's validity, then the bank.
  void selectDirectly(int bank) {
    if (direct.isValidBank(bank)) direct.selectBank(bank);
  }
  void press(int switchIndex) { assigner.onControlEvent({2, switchIndex - 1, 127}, ControlSource::hardware); }

  std::filesystem::path folder;
  std::size_t bankSize = 0;
  PatchManager manager;
  // The direct selections' own manager, in the same state as the press's.
  PatchManager direct;
  BankCommands commands{manager};
  Assigner assigner{commands, [](InstContMesBase* message) { const juce::Message::Ptr dropped(message); }};

private:
  bool scanned = false;
};

BankFolder& banks() {
  static BankFolder shared;
  return shared;
}

enum Step { nextStep = 0, prevFromFirst = 1, nextOverBad = 2 };

void PressVsSelect(benchmark::State& state) {
  BankFolder& folder = banks();
  if (!folder.ready()) {
    state.SkipWithError("the bank folder was not set up");
    return;
  }
  const auto step = static_cast<Step>(state.range(0));
  const int switchIndex = step == prevFromFirst ? kPrevSwitch : kNextSwitch;
  // Each call of this function goes on from where the last one left the
  // banks.
  int from = 0, to = folder.direct.getCurrentBank();
  bool wrong = false;
  // Untimed: the bank the press starts from, made current on both sides,
  // and where it should land.
  const auto start = [&] {
    // Where the last direct selection landed.
    wrong = wrong || folder.direct.getCurrentBank() != to;
    if (step == nextStep) {
      from = (from + 1) % (kBanks - 1);
      if (from == kBadBank) ++from;
    } else {
      from = step == prevFromFirst ? 0 : kBadBank - 1;
    }
    to = step == prevFromFirst ? kBanks - 1 : from + 1 == kBadBank ? kBadBank + 1 : from + 1;
    folder.commands.selected = false;
    folder.manager.selectBank(from);
    folder.direct.selectBank(from);
  };
  // Untimed: the press's answer checked.
  const auto check = [&] { wrong = wrong || !folder.commands.selected || folder.manager.getCurrentBank() != to; };
  const bench_support::paired_times times = bench_support::time_against_floor(
      state, [&] { folder.press(switchIndex); }, [&] { folder.selectDirectly(to); }, start, check);
  wrong = wrong || folder.direct.getCurrentBank() != to;
  if (wrong) {
    state.SkipWithError("a press selected another bank than expected");
    return;
  }
  times.set_counters(state, "press", "select");
}

}  // namespace

BENCHMARK(PressVsSelect)->Arg(nextStep)->Arg(prevFromFirst)->Arg(nextOverBad)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%d banks of %zu bytes (128 empty patches)\n", kBanks, banks().bankSize);
  bench_support::goal_tally goals;
  const struct {
    Step step;
    const char* text;
  } cases[] = {{nextStep, "NEXT BANK / select"},
               {prevFromFirst, "PREV BANK from the first / select"},
               {nextOverBad, "NEXT BANK over a bad bank / select"}};
  for (const auto& c : cases) {
    const auto runs = reporter.runs_of("PressVsSelect", "ratio", "counted");
    const bench_support::counter_reporter::run_counters* found = nullptr;
    for (const auto& run : runs)
      if (run.args == std::to_string(c.step)) found = &run;
    if (!found) {
      std::printf("  %s: not run\n", c.text);
      goals.miss(std::string(c.text) + " not run");
      continue;
    }
    const double counted = (*found)["counted"];
    const double ratio = (*found)["ratio"];
    std::printf("  %s: %.3f over %.0f counted presses (goal <= %.1f)\n", c.text, ratio, counted, kGoal);
    goals.measured_over(c.text, counted, ratio <= kGoal);
  }
  goals.print_last_line();
  benchmark::Shutdown();
  return 0;
}
