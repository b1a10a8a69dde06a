#include "common/safe_replace.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

int file_io::open_new(const char* path, int mode) {
  return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}
ssize_t file_io::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int file_io::sync(int fd) { return ::fsync(fd); }
int file_io::close(int fd) { return ::close(fd); }
int file_io::rename(const char* from, const char* to) { return ::rename(from, to); }

namespace {

std::atomic<unsigned> temporary_counter{0};

// A name no other writer in this or another process uses at the same time.
std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  std::string name(".");
  name.append(target.filename().string());
  name.append(".tmp").append(std::to_string(::getpid()));
  name.append("-").append(std::to_string(temporary_counter.fetch_add(1)));
  return target.parent_path() / name;
}

int errno_or(int fallback) { return errno != 0 ? errno : fallback; }

int write_all(file_io& io, int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    errno = 0;
    const ssize_t written = io.write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return errno_or(EIO);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// The permission bits of the file being replaced, or -1 when there is none.
int existing_mode(const std::filesystem::path& target) {
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) return static_cast<int>(old.st_mode & 07777);
  return -1;
}

// The replacement, its body written to the temporary file by write_body(fd)
// (0 or an errno value).
template <typename WriteBody>
int replace_with(const std::filesystem::path& target, file_io& io, WriteBody write_body) {
  if (target.filename().empty()) return EINVAL;
  // A replacement keeps the old file's permissions; a new file gets 0666 less
  // the umask, as an ordinary create would.
  const int old_mode = existing_mode(target);
  const int mode = old_mode >= 0 ? old_mode : 0666;
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = temporary_path_for(target);
    errno = 0;
    fd = io.open_new(temporary.c_str(), mode);
    if (fd < 0 && errno != EEXIST) return errno_or(EIO);
  }
  if (fd < 0) return EEXIST;

  int result = write_body(fd);
  if (result == 0) {
    errno = 0;
    if (io.sync(fd) != 0) result = errno_or(EIO);
  }
  errno = 0;
  if (io.close(fd) != 0 && result == 0) result = errno_or(EIO);
  if (result == 0 && old_mode >= 0 && ::chmod(temporary.c_str(), static_cast<mode_t>(old_mode)) != 0)
    result = errno_or(EIO);
  if (result == 0) {
    errno = 0;
    if (io.rename(temporary.c_str(), target.c_str()) != 0) result = errno_or(EIO);
  }
  if (result != 0) {
    ::unlink(temporary.c_str());
    return result;
  }
  // Make the rename itself durable; the replacement has happened either way.
  const int folder = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return 0;
}

// Copies the open file `in` to fd through a buffer of its own: a whole
// installed program held in memory cost more than the copy itself.
int copy_all(file_io& io, int in, int fd) {
  std::vector<char> block(1 << 20);
  for (;;) {
    errno = 0;
    const ssize_t got = ::read(in, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno_or(EIO);
    if (got == 0) return 0;
    if (const int error = write_all(io, fd, block.data(), static_cast<std::size_t>(got)); error != 0) return error;
  }
}

}  // namespace

int replace_file_safely(const std::filesystem::path& target, const void* data, std::size_t size) {
  file_io io;
  return replace_file_safely(target, data, size, io);
}

int replace_file_safely(const std::filesystem::path& target, const void* data, std::size_t size, file_io& io) {
  return replace_with(target, io, [&](int fd) { return write_all(io, fd, data, size); });
}

int copy_file_safely(const std::filesystem::path& source, const std::filesystem::path& target) {
  errno = 0;
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno_or(ENOENT);
  struct stat from {};
  if (::fstat(in, &from) != 0) {
    const int error = errno_or(EIO);
    ::close(in);
    return error;
  }
  file_io io;
  const int error = replace_with(target, io, [&](int fd) { return copy_all(io, in, fd); });
  ::close(in);
  if (error != 0) return error;
  return ::chmod(target.c_str(), from.st_mode & 0777) == 0 ? 0 : errno_or(EIO);
}

}  // namespace common
