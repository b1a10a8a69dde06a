#pragma once
// A stand-in for an installed program: a shell script that, when started,
// writes one line with its arguments, whether the machine-root variable
// reached it and whether a chosen descriptor was inherited. Tests install it
// in a folder and wait for its record.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace yelt::test {

// The descriptor number the stand-in reports on (tests leave it open, inheritable).
inline constexpr int stand_in_probe_descriptor = 100;

// Writes the script as folder/file_name; its record goes to record_path.
void install_stand_in_program(const std::filesystem::path& folder, const std::string& file_name,
                              const std::filesystem::path& record_path);

// The record's line ("args=<arguments> root=<yes|no> probe=<open|closed>"),
// or nothing when no record appeared in time.
std::optional<std::string> wait_for_stand_in_record(const std::filesystem::path& record_path,
                                                    std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace yelt::test
