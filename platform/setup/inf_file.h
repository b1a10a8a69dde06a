#pragma once
// The INF reader for the subset that the package's INF uses, and what it
// says to install: [Version] (Signature, Class, ClassGuid), [Manufacturer]
// naming models sections whose lines are "description = install section,
// hardware id[, ...]", install sections with CopyFiles, AddReg and
// AddService, the file-list, registry and service sections these name,
// [DestinationDirs] (11 the system folder, 12 its drivers folder),
// [SourceDisksFiles] and [Strings] (%name% substitutions). Anything outside
// that subset is refused with the line that holds it. A pure, bounded parse;
// no state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::setup {

inline constexpr std::size_t max_inf_bytes = 256 * 1024;

inline constexpr std::uint32_t dirid_system = 11;
inline constexpr std::uint32_t dirid_drivers = 12;

struct inf_model {
  std::string description;
  std::string install_section;
  std::vector<std::string> hardware_ids;
};

struct inf_file_copy {
  std::string name;  // the file's Windows name
  std::uint32_t destination = 0;  // dirid_system or dirid_drivers
};

// A registry line: root "HKLM" or "HKR" (the device's hardware key).
struct inf_registry_value {
  std::string root;
  std::string key;
  std::string name;
  bool dword = false;  // flags 0x10001; otherwise a string (flags 0)
  std::string text;
  std::uint32_t number = 0;
};

struct inf_service {
  std::string name;
  std::uint32_t type = 0;
  std::uint32_t start = 0;
  std::uint32_t binary_directory = 0;  // dirid of ServiceBinary
  std::string binary;                  // its Windows file name
};

struct inf_install {
  std::string section;
  std::vector<inf_file_copy> files;
  std::vector<inf_registry_value> registry;
  std::optional<inf_service> service;
};

struct inf_package {
  std::string class_name;
  std::string class_guid;
  std::vector<inf_model> models;
  std::vector<inf_install> installs;
  std::vector<std::string> source_files;

  const inf_install* install(std::string_view section) const;
  // The model whose hardware ids hold id (letter case ignored), or null.
  const inf_model* model_for(std::string_view hardware_id) const;
};

// The package, or nothing with error saying which line is wrong.
std::optional<inf_package> read_inf(std::string_view text, std::string& error);

}  // namespace platform::setup
