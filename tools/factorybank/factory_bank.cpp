/*
 * Builds the plug-in's factory bank through the plug-in's own patch, assigner and bank code.
 * write_factory_bank installs a module loader for the whole build and asks programRecord for one
 * patch record per bank slot, taking the listed programs first and blank ones after. It then joins
 * the records with bankBytes and writes the file; a failing slot leaves the file unwritten.
 * register_install_folder stores the folder under the key and value named by
 * YLinuxInstallPathSource.
 */
#include "tools/factorybank/factory_bank.h"

#include <fstream>
#include <memory>
#include <utility>

#include "platform/registry/registry.h"
#include "plugin/core/assigner/Assigner.h"
#include "plugin/core/controller/InstCommandDispatcher.h"
#include "plugin/core/device/VendorUnits.h"
#include "plugin/core/foundation/YLinuxServices.h"
#include "plugin/core/graph/DspLoader.h"
#include "plugin/core/graph/TypeLib.h"
#include "plugin/core/patch/BankFile.h"
#include "plugin/core/patch/Patch.h"

namespace yelt::factorybank {

namespace {

constexpr int kBlock = 256;
constexpr double kRate = 44100.0;

// The process's module loader for as long as it lives.
class ScopedLoader {
public:
  explicit ScopedLoader(const std::filesystem::path& resources) : loader(std::make_unique<DspLoader>(resources)) {
    setProcessDspLoader(loader.get());
    // Waiting for the scan means every TypeLib made afterwards can already find the resources
    // folder's modules, and hasModule is checked right after each one is made.
    loader->waitForScan();
  }
  // The destructor body runs before the member is destroyed, so the process stops pointing at the
  // loader before the loader is freed.
  ~ScopedLoader() { setProcessDspLoader(nullptr); }
  ScopedLoader(const ScopedLoader&) = delete;
  ScopedLoader& operator=(const ScopedLoader&) = delete;

private:
  std::unique_ptr<DspLoader> loader;
};

// What the assigner asks of an instance while the tool assigns: chain
// positions in the patch being written; it is never the active instance,
// so no LED is sent.
class PatchCommands : public InstCommandDispatcher {
public:
  explicit PatchCommands(const Patch& patch) : patch(patch) {}
  // getChainPosition is answered from the patch being built and a mark of an edit is accepted;
  // every other command gets kFailure.
  int dispatchCommand(int command, int, int, int, void* data) override {
    if (command == InstCommand::getChainPosition) return patch.getChainPosition(static_cast<const NetListItem*>(data));
    if (command == InstCommand::markPatchEdited) return InstCommand::kSuccess;
    return InstCommand::kFailure;
  }

private:
  const Patch& patch;
};

constexpr int kOctaveOnOff = 0;
constexpr int kOctaveOneOctaveLevel = 1;
constexpr int kPedal = 0;
constexpr int kSwitch1 = 2;      // SWITCH 1 of the H621
constexpr int kExtSwitch = 1;    // EXT SWITCH of the H620

// The calls stop at the first refusal, so a false answer may leave some of the four targets
// already assigned.
bool assignFootControls(Assigner& assigner, NetListItem* octave) {
  using VendorUnits::kMachineH620;
  using VendorUnits::kMachineH621;
  return assigner.assignTarget(octave, kSwitch1, 1, kMachineH621, kOctaveOnOff, false) &&
         assigner.assignTarget(octave, kPedal, 1, kMachineH621, kOctaveOneOctaveLevel, false) &&
         assigner.assignTarget(octave, kExtSwitch, 1, kMachineH620, kOctaveOnOff, false) &&
         assigner.assignTarget(octave, kPedal, 1, kMachineH620, kOctaveOneOctaveLevel, false);
}

// The item's step count is its highest step.
int stepOf(TypeLib& item, int index, int highest) { return highest ? item.getStepCount(index) : 0; }

bool programRecord(const factory_program& program, std::vector<std::uint8_t>& record, std::string& error) {
  // Every record starts from a freshly initialised patch at block 256 and 44100 Hz; an empty name
  // leaves whatever initPatch set.
  Patch patch(nullptr);
  patch.setBlockSize(kBlock);
  patch.setSampleRate(kRate);
  patch.initPatch();
  if (!program.name.empty()) patch.setName(juce::String::fromUTF8(program.name.c_str()));
  PatchCommands commands(patch);
  // The callback only deletes each message it is handed, so nothing the assigner makes is sent
  // anywhere.
  Assigner assigner(commands, [](InstContMesBase* message) { delete message; });
  if (program.octave) {
    auto* octave = new TypeLib("Octave", nullptr, true, false, patch.getFormat());
    if (!octave->hasModule()) {
      delete octave;
      error = "Octave.so is not in the resources folder";
      return false;
    }
    const int values[] = {program.on, program.one_octave, program.two_octaves, program.direct};
    // Indices 0 to 3 are on/off, one octave, two octaves and direct; stepOf maps 0 to step 0 and
    // any other value to the item's step count.
    for (int index = 0; index < 4; ++index) octave->setParamStep(index, stepOf(*octave, index, values[index]), true);
    // The item goes into the chain before its foot controls are assigned, because PatchCommands
    // answers the assigner's chain-position questions from this patch.
    if (!patch.insertChainItem(0, octave)) {
      error = "the patch refused the Octave item";
      return false;
    }
    if (program.foot_controls && !assignFootControls(assigner, octave)) {
      error = "the assigner refused a foot control's target";
      return false;
    }
  }
  if (program.amp_model) {
    const std::pair<int, const char*> parts[] = {
        {Patch::ampPart, "TestAmp"}, {Patch::cabinetPart, "TestCabi"}, {Patch::micPart, "TestMic"}};
    for (const auto& [part, type] : parts) {
      auto* item = new TypeLib(type, nullptr, true, false, patch.getFormat());
      if (!item->hasModule()) {
        delete item;
        error = std::string(type) + ".so is not in the resources folder";
        return false;
      }
      patch.replaceAmpModelPart(part, item);
    }
  }
  // The record is written with the assigner that received the foot-control targets.
  if (!patch.writePatchRecord(&assigner, record)) {
    error = "the patch record was not written";
    return false;
  }
  return true;
}

}  // namespace

const std::vector<factory_program>& factory_programs() {
  static const std::vector<factory_program> programs = {
      {"", false, 0, 0, 0, 0},
      {"Octave -1", true, 1, 1, 0, 0},
      {"Octave -2", true, 1, 0, 1, 0},
      {"Octave switch", true, 0, 1, 0, 0, true},
      {"Octave amp", true, 1, 1, 0, 1, false, true},
  };
  return programs;
}

bool write_factory_bank(const std::filesystem::path& bank, const std::filesystem::path& resources, std::string& error) {
  const ScopedLoader loader(resources);
  BankContent content;
  for (int slot = 0; slot < kBankSlots; ++slot) {
    const auto& programs = factory_programs();
    const factory_program blank{};
    // Slots past the list get a default-made program: no name, no Octave and no amplifier model,
    // like program 0.
    const factory_program& program = slot < static_cast<int>(programs.size()) ? programs[static_cast<std::size_t>(slot)] : blank;
    std::vector<std::uint8_t> record;
    // A failing slot ends the whole write before any file is touched, with programRecord's error
    // left in error.
    if (!programRecord(program, record, error)) return false;
    content.records.emplace_back(std::move(record));
  }
  const std::vector<std::uint8_t> bytes = bankBytes(content);
  std::error_code ignored;
  // A folder that cannot be made is not reported here; the open then fails, and the flush check
  // below reports it.
  std::filesystem::create_directories(bank.parent_path(), ignored);
  std::ofstream out(bank, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    error = "cannot write " + bank.string();
    return false;
  }
  return true;
}

bool register_install_folder(const std::filesystem::path& folder, std::string& error) {
  platform::scoped_reg_key key;
  // A failure either to create the key with full access or to set the value gives the same error;
  // the value is set only once the key exists.
  if (platform::reg_create_key(platform::hkey_local_machine, YLinuxInstallPathSource::installKey,
                               platform::registry::key_all_access, key.out()) != platform::registry::error_success ||
      platform::reg_set_string(key.get(), YLinuxInstallPathSource::installValue, folder.string()) !=
          platform::registry::error_success) {
    error = "the install folder cannot be recorded in the machine's registry";
    return false;
  }
  return true;
}

}  // namespace yelt::factorybank
