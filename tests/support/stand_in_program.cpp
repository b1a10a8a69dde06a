/*
 * Writes a shell script that records how it was started, and waits for that record. The script
 * writes its line to a ".part" file and then renames it, so the waiting side never reads a
 * half-written line. The wait polls every 5 ms until the limit.
 */
#include "tests/support/stand_in_program.h"

#include <fstream>
#include <thread>

namespace yelt::test {

void install_stand_in_program(const std::filesystem::path& folder, const std::string& file_name,
                              const std::filesystem::path& record_path) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / file_name;
  {
    std::ofstream script(path);
    script << "#!/bin/sh\n"
           << "root=no; [ -n \"$YELT_MACHINE_ROOT\" ] && root=yes\n"
           << "probe=closed; [ -e /proc/$$/fd/" << stand_in_probe_descriptor << " ] && probe=open\n"
           << "echo \"args=$* root=$root probe=$probe\" > '" << record_path.string() << ".part'\n"
           << "mv '" << record_path.string() << ".part' '" << record_path.string() << "'\n";
  }
  // owner_all gives the owner read, write and execute, so the script can be started directly
  // through its "#!/bin/sh" line.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::optional<std::string> wait_for_stand_in_record(const std::filesystem::path& record_path,
                                                    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream record(record_path);
    std::string line;
    // A file that is missing fails the stream test, and an empty one fails getline, so both cases
    // keep polling.
    if (record && std::getline(record, line)) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

}  // namespace yelt::test
