#pragma once
// Replaces a file's contents without a moment where the file is missing or
// half written: the data goes to a temporary file in the same folder, every
// write is checked, the file is flushed to disk and then renamed over the old
// one. On any failure the old file stays as it was and the temporary is
// removed.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace common {

// The system calls the replacement makes; tests override them to fail.
class file_io {
 public:
  virtual ~file_io() = default;
  virtual int open_new(const char* path, int mode);  // O_CREAT | O_EXCL; -1 and errno on failure
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual int sync(int fd);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
};

// Returns 0, or the errno value of the step that failed.
int replace_file_safely(const std::filesystem::path& target, const void* data, std::size_t size);
int replace_file_safely(const std::filesystem::path& target, const void* data, std::size_t size, file_io& io);

inline int replace_file_safely(const std::filesystem::path& target, std::string_view data) {
  return replace_file_safely(target, data.data(), data.size());
}

// Replaces target with a copy of source as above; the copy takes source's
// permission bits (a program stays executable). 0 or the errno value.
int copy_file_safely(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace common
