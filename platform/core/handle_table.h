#pragma once
// Handles: small integers that index a process's table of live objects.
// A handle holds one reference to its object; closing the handle drops it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

using handle = uint32_t;
inline constexpr handle null_handle = 0;

// Base of every object a handle can name.
class handle_object {
 public:
  virtual ~handle_object() = default;
};

class handle_table {
 public:
  handle_table() = default;
  handle_table(const handle_table&) = delete;
  handle_table& operator=(const handle_table&) = delete;

  // The new handle, or null_handle when the table is full or object is null.
  handle insert(std::shared_ptr<handle_object> object);
  std::shared_ptr<handle_object> get(handle h) const;
  template <class T>
  std::shared_ptr<T> get_as(handle h) const {
    return std::dynamic_pointer_cast<T>(get(h));
  }
  // False for a handle that is not open.
  bool close(handle h);
  // Empties the table; the caller drops the references outside the lock.
  std::vector<std::shared_ptr<handle_object>> take_all();
  size_t count() const;

  static constexpr size_t capacity = 1 << 16;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<handle_object>> slots_;
  size_t used_ = 0;
};

}  // namespace platform
