/*
 * Maps type names from older patches to current module names. The name is lowered and compared
 * with each fixed row; a match returns the row's current name. For example "OCT" lowers to "oct"
 * and gives "Octave", while "Reverb" comes back as "Reverb", with its case kept.
 */
#include "plugin/core/graph/LegacyModuleNameTable.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

struct LegacyModuleName {
  std::string_view oldName;  // lower case
  std::string_view currentName;
};

// The rows for the module set built here.
constexpr LegacyModuleName kLegacyModuleNameTable[] = {
    {"octavedivider", "Octave"},
    {"oct", "Octave"},
    {"testampv1", "TestAmp"},
    {"testcabinet", "TestCabi"},
    {"testmicrophone", "TestMic"},
};

}  // namespace

std::string mapLegacyModuleName(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const LegacyModuleName& row : kLegacyModuleNameTable)
    if (lower == row.oldName) return std::string(row.currentName);
  return name;
}
