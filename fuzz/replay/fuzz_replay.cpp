// Runs a fuzz target on stored inputs, for the test build:
//   yelt_fuzz_replay TARGET PATH...
// replays every file in the folders (and every file) named after the target,
// in name order. The
// target's own checks abort and the sanitizers report on a fault. A replay
// of nothing proves nothing: finding no input fails, and so does a replay
// in which no input reached the code the target names (see fuzz_reached.h).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/replay/replay_targets.h"
#include "fuzz/support/fuzz_reached.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_in(const fs::path& place) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_regular_file(place, ec)) return {place};
  if (!fs::is_directory(place, ec)) return {};
  for (const auto& entry : fs::recursive_directory_iterator(place, ec))
    if (entry.is_regular_file(ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

const fuzz_replay::replay_target* target_named(std::string_view name) {
  for (const auto& target : fuzz_replay::replay_targets())
    if (name == target.name) return &target;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const auto* target = argc > 1 ? target_named(argv[1]) : nullptr;
  if (target == nullptr) {
    std::fprintf(stderr, "usage: %s TARGET PATH...\nno target named %s; targets:\n", argv[0],
                 argc > 1 ? argv[1] : "(none)");
    for (const auto& known : fuzz_replay::replay_targets()) std::fprintf(stderr, "  %s\n", known.name);
    return 2;
  }
  // The target sees the paths as libFuzzer's would: after the program's name.
  argv[1] = argv[0];
  --argc;
  ++argv;
  if (target->initialize != nullptr) target->initialize(&argc, &argv);
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& file : inputs_in(argv[i])) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
      }
      std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
      // A copy of exactly the input's size, so reads past its end are caught.
      std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
      target->one_input(data.empty() ? nullptr : data.data(), data.size());
      ++replayed;
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "no stored input found\n");
    return 1;
  }
  const std::size_t reached = fuzz_support::reached_count().load();
  if (reached == 0) {
    std::fprintf(stderr, "%s: no stored input reached the code under test (%zu inputs replayed)\n", target->name,
                 replayed);
    return 1;
  }
  std::fprintf(stderr, "%s: %zu inputs replayed, %zu reached the code under test\n", target->name, replayed,
               reached);
  return 0;
}
