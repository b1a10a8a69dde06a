// Runs a fuzz target on stored inputs, for the test build: every file in the
// folders (and every file) named on the command line, in name order. The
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
#include <vector>

#include "fuzz/support/fuzz_reached.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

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

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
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
      LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
      ++replayed;
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "no stored input found\n");
    return 1;
  }
  const std::size_t reached = fuzz_support::reached_count().load();
  const std::string target = fs::path(argv[0]).filename().string();
  if (reached == 0) {
    std::fprintf(stderr, "%s: no stored input reached the code under test (%zu inputs replayed)\n", target.c_str(),
                 replayed);
    return 1;
  }
  std::fprintf(stderr, "%s: %zu inputs replayed, %zu reached the code under test\n", target.c_str(), replayed,
               reached);
  return 0;
}
