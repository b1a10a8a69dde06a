/*
 * Stores package INFs in the machine's windows/inf folder as oem<n>.inf and records each one's
 * source folder as a string value, named after the stored file, in one local-machine registry key.
 * Copying first reads and parses the INF and checks that every source file it lists exists. It
 * then reuses a stored copy with identical bytes or takes the lowest free number. Uninstalling
 * deletes the file and its registry value, and the source-folder lookup reads that value back;
 * failures report through the last error.
 */
#include "platform/setup/inf_store.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "common/file_names.h"
#include "common/safe_replace.h"
#include "common/status.h"
#include "platform/core/machine_root.h"
#include "platform/registry/machine_settings.h"
#include "platform/registry/registry.h"
#include "platform/setup/inf_file.h"
#include "platform/user/file_api.h"

namespace platform::setup {
namespace {

namespace fs = std::filesystem;

// Bounds the oem<n> numbers tried to 0 through 9999, which matches the four digits is_oem_name
// accepts.
constexpr std::size_t max_stored_infs = 10000;
const std::string sources_key = std::string(platform::machine_settings_key) + "\\InfSources";

bool fail_inf_store(std::uint32_t code) {
  user::set_last_error(code);
  return false;
}

// Reads at most max_inf_bytes + 1 bytes, so an oversized file reaches read_inf longer than the
// limit instead of cut to exactly it; nullopt only when the file cannot be opened.
std::optional<std::string> read_bounded(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  bytes.resize(max_inf_bytes + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// "oem<n>.inf" with n a plain decimal number.
bool is_oem_name(std::string_view name) {
  constexpr std::string_view prefix = "oem", suffix = ".inf";
  // The name must be longer than "oem.inf" itself, so at least one character lies between prefix
  // and suffix; "oem12.inf" leaves digits "12".
  if (name.size() <= prefix.size() + suffix.size() || name.substr(0, 3) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix)
    return false;
  const std::string_view digits = name.substr(3, name.size() - 7);
  if (digits.size() > 4) return false;
  for (const char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

// Registry failures are ignored here; a lost value only makes oem_inf_source_folder answer empty
// later.
void remember_source(const std::string& name, const fs::path& folder) {
  platform::scoped_reg_key key;
  if (platform::reg_create_key(platform::hkey_local_machine, sources_key.c_str(), platform::registry::key_all_access,
                               key.out()) == platform::registry::error_success)
    platform::reg_set_string(key.get(), name.c_str(), folder.string());
}

}  // namespace

fs::path inf_store_folder() { return platform::machine_path("windows/inf"); }

bool setup_copy_oem_inf(const fs::path& source_inf, const fs::path& source_folder, std::string* stored_name) {
  const auto text = read_bounded(source_inf);
  if (!text) return fail_inf_store(common::error_file_not_found);
  std::string error;
  const auto package = read_inf(*text, error);
  if (!package) return fail_inf_store(common::error_invalid_parameter);
  std::error_code ec;
  for (const std::string& file : package->source_files)
    if (!fs::is_regular_file(source_folder / common::linux_file_name(file), ec))
      return fail_inf_store(common::error_file_not_found);

  const fs::path store = inf_store_folder();
  std::string name;
  // The loop keeps going past the first free name, which it keeps in name, so that an identical
  // copy stored under a higher number is still found; with oem0 free and oem3 identical, the
  // answer is oem3.
  for (std::size_t n = 0; n < max_stored_infs; ++n) {
    const std::string candidate = "oem" + std::to_string(n) + ".inf";
    if (!fs::exists(store / candidate, ec)) {
      if (name.empty()) name = candidate;
    } else if (read_bounded(store / candidate) == text) {
      name = candidate;  // this package is stored already
      break;
    }
  }
  if (name.empty()) return fail_inf_store(common::error_not_enough_quota);
  // Writes only when name is a free slot, leaving a matched existing copy as is; the source folder
  // is remembered in either case, so copying the same INF from another folder replaces it.
  if (!fs::exists(store / name, ec) && common::replace_file_safely(store / name, *text) != 0)
    return fail_inf_store(common::error_access_denied);
  remember_source(name, source_folder);
  if (stored_name != nullptr) *stored_name = name;
  return true;
}

bool setup_uninstall_oem_inf(std::string_view name, std::uint32_t) {
  if (!is_oem_name(name)) return fail_inf_store(common::error_invalid_parameter);
  std::error_code ec;
  // flags is not read; fs::remove returning false covers a file that was never there.
  if (!fs::remove(inf_store_folder() / std::string(name), ec)) return fail_inf_store(common::error_file_not_found);
  platform::scoped_reg_key key;
  if (platform::reg_open_key(platform::hkey_local_machine, sources_key.c_str(), platform::registry::key_all_access,
                             key.out()) == platform::registry::error_success)
    platform::reg_delete_value(key.get(), std::string(name).c_str());
  return true;
}

fs::path oem_inf_source_folder(std::string_view name) {
  platform::scoped_reg_key key;
  std::string folder;
  if (!is_oem_name(name) ||
      platform::reg_open_key(platform::hkey_local_machine, sources_key.c_str(), platform::registry::key_read,
                             key.out()) != platform::registry::error_success ||
      platform::reg_query_string(key.get(), std::string(name).c_str(), folder) != platform::registry::error_success)
    return {};
  return folder;
}

}  // namespace platform::setup
