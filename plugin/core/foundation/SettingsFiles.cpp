/*
 * Keeps two per-user settings files in the user setting folder: InstanceData with the bank file,
 * input, level, program and assigner slots, and GlobalData with the bank folder. Both load lazily
 * on first use under a recursive mutex, replace out-of-range values on reading, and write back
 * through writeXmlFileSafely with the same element names they read. The recursive lock lets public
 * methods that already hold it call access or bankFolder, which lock again. When the setting
 * folder is unknown, settingsFile is an empty File and save returns false.
 */
#include "plugin/core/foundation/SettingsFiles.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "plugin/core/foundation/YInstallFolders.h"
#include "plugin/core/foundation/YSafeFile.h"
#include "plugin/core/foundation/YXMLDocument.h"

namespace {

constexpr int maxProgram = 127;
constexpr int maxInputSource = 2;  // 0 left, 1 right, 2 stereo
constexpr int maxGlobalFunction = 8;
constexpr int noPatch = -1;

// Out-of-range values fall back rather than clamp, so a PatchIdx of 200 becomes 0, not 127.
int inRangeOrDefault(int value, int low, int high, int fallback) { return value >= low && value <= high ? value : fallback; }

juce::File fileInSettingFolder(const char* name) {
  const auto folder = getUserSettingFolder();
  // An empty File marks an unknown setting folder; callers compare against juce::File() to detect
  // it.
  return folder.isEmpty() ? juce::File() : juce::File(folder).getChildFile(name);
}

juce::XmlElement* addTextElement(juce::XmlElement& parent, const char* tag, const juce::String& text) {
  auto* element = parent.createNewChildElement(tag);
  element->addTextElement(text);
  return element;
}

void logOpenError(const juce::File& file) { juce::Logger::writeToLog("Error when opening: " + file.getFullPathName()); }

// Index i holds slot i+1's path. save builds the same names from its loop index, so the two lists
// must stay in step.
const char* const functionTags[5] = {"AssignerData/GS_Assign1", "AssignerData/GS_Assign2", "AssignerData/GS_Assign3",
                                     "AssignerData/GS_Assign4", "AssignerData/GS_Assign5"};
const char* const patchTags[5] = {"AssignerData/GS_Assign1ex", "AssignerData/GS_Assign2ex", "AssignerData/GS_Assign3ex",
                                  "AssignerData/GS_Assign4ex", "AssignerData/GS_Assign5ex"};

}  // namespace

InstanceData::InstanceData() = default;
InstanceData::~InstanceData() = default;

juce::File InstanceData::settingsFile() { return fileInSettingFolder(fileName); }

// A missing file leaves loaded_ false, so each later call checks the disk again until a file
// appears.
InstanceData& InstanceData::access() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!loaded_) {
    const auto file = settingsFile();
    if (file != juce::File() && file.existsAsFile()) read(file);
  }
  return *this;
}

InstanceData::Values InstanceData::copyValues() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The recursive mutex lets this call lock again, and it ensures the file has been read before
  // copying.
  access();
  Values values;
  values.bankFileName = bankFileName;
  values.inputSource = inputSource;
  values.masterLv = masterLv;
  values.patchIdx = patchIdx;
  std::copy(std::begin(gsFunction), std::end(gsFunction), values.gsFunction);
  values.gsFunctionH620 = gsFunctionH620;
  std::copy(std::begin(gsPatch), std::end(gsPatch), values.gsPatch);
  values.gsPatchH620 = gsPatchH620;
  values.assignEnable = assignEnable;
  return values;
}

// The values change only in memory; nothing reaches disk until save is called.
void InstanceData::storeValues(const Values& values) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  bankFileName = values.bankFileName;
  inputSource = values.inputSource;
  masterLv = values.masterLv;
  patchIdx = values.patchIdx;
  std::copy(std::begin(values.gsFunction), std::end(values.gsFunction), gsFunction);
  gsFunctionH620 = values.gsFunctionH620;
  std::copy(std::begin(values.gsPatch), std::end(values.gsPatch), gsPatch);
  gsPatchH620 = values.gsPatchH620;
  assignEnable = values.assignEnable;
}

void InstanceData::read(const juce::File& file) {
  YXMLDocument document(file);
  // A file that exists but does not parse is logged and leaves loaded_ false, so the next access
  // tries again.
  if (document.getRoot() == nullptr) {
    logOpenError(file);
    return;
  }
  bankFileName = document.getText("BankFileName");
  inputSource = inRangeOrDefault(document.getInt("InputSource"), 0, maxInputSource, 0);
  const float level = document.getText("MasterLv").getFloatValue();
  // Non-numeric text reads as 0. NaN or infinity becomes 0, and any other value is clamped, so 1.5
  // reads as 1.
  masterLv = std::isfinite(level) ? juce::jlimit(0.0f, 1.0f, level) : 0.0f;
  patchIdx = inRangeOrDefault(document.getInt("PatchIdx"), 0, maxProgram, 0);
  for (int i = 0; i < 5; ++i) {
    gsFunction[i] = inRangeOrDefault(document.getInt(functionTags[i]), 0, maxGlobalFunction, 0);
    // Patch slots also allow -1 for no patch, yet an out-of-range value falls back to 0.
    gsPatch[i] = inRangeOrDefault(document.getInt(patchTags[i]), noPatch, maxProgram, 0);
  }
  gsFunctionH620 = inRangeOrDefault(document.getInt("AssignerData/GS_AssignH620"), 0, maxGlobalFunction, 0);
  gsPatchH620 = inRangeOrDefault(document.getInt("AssignerData/GS_AssignH620ex"), noPatch, maxProgram, 0);
  // Only the exact text "true" enables the assigner; any other text or a missing element disables
  // it.
  assignEnable = document.getText("AssignerData/Enable") == "true";
  loaded_ = true;
}

bool InstanceData::save() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto file = settingsFile();
  if (file == juce::File()) return false;
  juce::XmlElement root("GlobalData_Setting");
  addTextElement(root, "BankFileName", bankFileName);
  addTextElement(root, "InputSource", juce::String(inputSource));
  // The level is written with juce::String's float formatting and read back through getFloatValue.
  addTextElement(root, "MasterLv", juce::String(masterLv));
  addTextElement(root, "PatchIdx", juce::String(patchIdx));
  auto* assigner = root.createNewChildElement("AssignerData");
  for (int i = 0; i < 5; ++i) addTextElement(*assigner, ("GS_Assign" + juce::String(i + 1)).toRawUTF8(), juce::String(gsFunction[i]));
  addTextElement(*assigner, "GS_AssignH620", juce::String(gsFunctionH620));
  for (int i = 0; i < 5; ++i) addTextElement(*assigner, ("GS_Assign" + juce::String(i + 1) + "ex").toRawUTF8(), juce::String(gsPatch[i]));
  addTextElement(*assigner, "GS_AssignH620ex", juce::String(gsPatchH620));
  addTextElement(*assigner, "Enable", assignEnable ? "true" : "false");
  return writeXmlFileSafely(root, file);
}

GlobalData::GlobalData() = default;
GlobalData::~GlobalData() = default;

juce::File GlobalData::settingsFile() { return fileInSettingFolder(fileName); }

juce::String& GlobalData::bankFolder() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // As in InstanceData::access, a failed parse is logged and the load is retried on the next call.
  if (!loaded_) {
    const auto file = settingsFile();
    if (file != juce::File() && file.existsAsFile()) {
      YXMLDocument document(file);
      if (document.getRoot() == nullptr) {
        logOpenError(file);
      } else {
        bankFolder_ = document.getText("BankFolder");
        loaded_ = true;
      }
    }
  }
  // The reference is to the member itself; setBankFolder assigns through it while holding the
  // lock.
  return bankFolder_;
}

juce::String GlobalData::getBankFolder() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return bankFolder();
}

void GlobalData::setBankFolder(const juce::String& folder) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Loading before assigning means the file's value cannot later replace the new folder.
  bankFolder() = folder;
}

bool GlobalData::save() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto file = settingsFile();
  if (file == juce::File()) return false;
  juce::XmlElement root("GlobalUserInf_Setting");
  // Writes whatever is in memory; the file is not loaded first.
  addTextElement(root, "BankFolder", bankFolder_);
  return writeXmlFileSafely(root, file);
}
