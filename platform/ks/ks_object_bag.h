#pragma once
// The object bag: items that belong to a kernel streaming object and are
// freed with it (or earlier, when removed with free).

#include <cstddef>
#include <mutex>
#include <vector>

namespace ks {

using ks_bag_free = void (*)(void* item);

class ks_object_bag {
 public:
  ks_object_bag() = default;
  ks_object_bag(const ks_object_bag&) = delete;
  ks_object_bag& operator=(const ks_object_bag&) = delete;
  ~ks_object_bag() { free_all(); }

  // Adds item with its free routine (null: the item needs no freeing).
  void add(void* item, ks_bag_free free_routine);
  // Takes item out; frees it when free_item is set. False when it is not in the bag.
  bool remove(void* item, bool free_item);
  bool contains(void* item) const;
  std::size_t size() const;
  // Frees every item, newest first.
  void free_all();

 private:
  struct entry {
    void* item;
    ks_bag_free free_routine;
  };
  mutable std::mutex mutex_;
  std::vector<entry> items_;
};

}  // namespace ks
