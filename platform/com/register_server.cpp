/*
 * Runs the registration tool. parse turns the arguments into a request: flags in any order,
 * exactly one file. server_file_of maps the name to a Linux file. run_register_server loads that
 * file, looks up DllRegisterServer (or DllUnregisterServer for /u), calls it and closes the
 * library again. Each outcome has its own exit code, and tell shows the matching box unless /s was
 * given.
 */
#include "platform/com/register_server.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>

#include "common/file_names.h"
#include "common/text_compare.h"
#include "platform/com/unknown.h"
#include "platform/core/machine_root.h"
#include "platform/user/message_box.h"

namespace platform::com {
namespace {

constexpr const char* caption = "RegSvr32";

struct request {
  bool silent = false;
  bool unregister = false;
  std::string file;
};

std::optional<request> parse(std::span<const std::string> arguments) {
  request r;
  for (const std::string& argument : arguments) {
    // Options compare ignoring case, so "/S" and "/U" work too; repeating a flag is allowed.
    if (common::equals_ignoring_case(argument, "/s")) {
      r.silent = true;
    } else if (common::equals_ignoring_case(argument, "/u")) {
      r.unregister = true;
    } else if (argument.size() == 2 && argument[0] == '/') {
      return std::nullopt;  // an option this tool lacks; longer texts are paths
    } else if (r.file.empty() && !argument.empty()) {
      r.file = argument;
    } else {
      return std::nullopt;
    }
  }
  if (r.file.empty()) return std::nullopt;
  return r;
}

void tell(const request& r, user::box_icon icon, const std::string& text) {
  if (r.silent) return;
  user::show_message_box({caption, text, icon, user::box_buttons::ok});
}

}  // namespace

std::filesystem::path server_file_of(std::string_view name) {
  std::filesystem::path path(name);
  const std::string file = common::linux_file_name(path.filename().string());
  if (!path.has_parent_path()) return system_folder() / file;
  // Only the last component is converted; the directory part is kept as given.
  return path.parent_path() / file;
}

int run_register_server(std::span<const std::string> arguments) {
  const auto parsed = parse(arguments);
  if (!parsed) {
    // Shown even with /s, because a request that failed to parse carries no silent flag.
    user::show_message_box({caption, "Usage: regsvr32 [/u] [/s] dllname", user::box_icon::warning,
                            user::box_buttons::ok});
    return register_exit_usage;
  }
  const request& r = *parsed;
  const std::string file = server_file_of(r.file).string();
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    tell(r, user::box_icon::error, "The module \"" + r.file + "\" failed to load.");
    return register_exit_load_failed;
  }
  const char* entry = r.unregister ? unregister_server_export : register_server_export;
  auto call = reinterpret_cast<register_server_function>(dlsym(library, entry));
  if (call == nullptr) {
    tell(r, user::box_icon::error,
         "The module \"" + r.file + "\" was loaded but the entry-point " + entry + " was not found.");
    dlclose(library);
    return register_exit_entry_missing;
  }
  const HRESULT result = call();
  // The library is closed before reporting, so the messages use only the entry name, the given
  // file text and the code.
  dlclose(library);
  if (!succeeded(result)) {
    char code[16];
    // E.g. E_FAIL prints as 0x80004005; the buffer holds those 10 characters and the terminator.
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(result));
    tell(r, user::box_icon::error,
         "The module \"" + r.file + "\" was loaded but the call to " + entry + " failed with error code " + code +
             ".");
    return register_exit_call_failed;
  }
  tell(r, user::box_icon::information, std::string(entry) + " in " + r.file + " succeeded.");
  return register_exit_ok;
}

}  // namespace platform::com
