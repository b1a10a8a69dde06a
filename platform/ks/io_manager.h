#pragma once
// The machine's I/O manager: the kernel side of user mode's device path.
// Opens filters (through an enabled device interface) and pins as files of
// a simulated process, routes property requests and frames to them, and
// closes them, one by one or every file of a process that went away.
//
// Threads: safe from any thread; calls on one file from several threads
// share the file's gate, its close takes the gate alone. The file table's
// lock is a leaf. Filter create and close dispatch run with the class device
// lock; pin dispatch with the filter's control mutex; no lock of the manager
// is held around either.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/user/device_port.h"

namespace ks {

class device_object;
class filter_object;
class interface_registry;
struct file_entry;

class io_manager {
 public:
  // last_file_closed: told when the last file of a surprise-removed device closed.
  io_manager(const interface_registry& interfaces, std::function<void(device_object*)> last_file_closed);
  ~io_manager();

  std::uint32_t open(std::uint32_t process_id, const std::string& path, user::kernel_file* file);
  std::uint32_t open_pin(std::uint32_t process_id, user::kernel_file filter, const std::vector<std::uint8_t>& create,
                         user::kernel_file* pin);
  std::uint32_t io_control(user::kernel_file file, std::uint32_t code, const std::vector<std::uint8_t>& input,
                           std::vector<std::uint8_t>& output, std::uint32_t* information);
  std::uint32_t submit_frame(user::kernel_file pin, std::uint32_t code, const std::vector<std::uint8_t>& header,
                             const std::vector<std::uint8_t>& data, std::uint64_t* token);
  std::uint32_t collect_frame(user::kernel_file pin, std::uint64_t token, std::vector<std::uint8_t>& header,
                              std::vector<std::uint8_t>& data);
  std::uint32_t close(user::kernel_file file);
  void close_process(std::uint32_t process_id);
  void close_all();
  std::size_t open_file_count() const;

 private:
  std::shared_ptr<file_entry> find_file(user::kernel_file file) const;
  user::kernel_file add_file(std::shared_ptr<file_entry> entry);
  std::uint32_t close_file(const std::shared_ptr<file_entry>& entry);
  void release_filter(const std::shared_ptr<filter_object>& filter);
  void drop_open_file(device_object* device);

  const interface_registry& interfaces_;
  std::function<void(device_object*)> last_file_closed_;
  mutable std::mutex mutex_;
  std::map<user::kernel_file, std::shared_ptr<file_entry>> files_;
  user::kernel_file next_file_ = 1;
};

}  // namespace ks
