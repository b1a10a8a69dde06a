/*
 * Keeps a process-wide table of counter instances, keyed by ids from a counter that skips 0 when
 * it wraps. Add, remove and read all take one mutex, and a read calls each reader while holding
 * it, so a reader that added or removed an instance would deadlock.
 */
#include "platform/kernel/performance_counters.h"

#include <map>
#include <mutex>

namespace platform::kernel {
namespace {

struct instance {
  std::string name;
  counter_reader reader;
};

std::mutex mutex;
std::map<std::uint32_t, instance>& instances() {
  // Never deleted, so the table stays usable by code that runs during static destruction.
  static auto* table = new std::map<std::uint32_t, instance>;  // used until the process ends
  return *table;
}
std::uint32_t next_id = 1;

}  // namespace

std::uint32_t add_counter_instance(std::string name, counter_reader reader) {
  std::lock_guard lock(mutex);
  const std::uint32_t id = next_id++;
  if (next_id == 0) next_id = 1;
  instances()[id] = {std::move(name), std::move(reader)};
  return id;
}

void remove_counter_instance(std::uint32_t id) {
  std::lock_guard lock(mutex);
  instances().erase(id);
}

std::vector<counter_instance> read_counter_instances() {
  std::lock_guard lock(mutex);
  std::vector<counter_instance> read;
  for (const auto& [id, entry] : instances()) read.push_back({entry.name, entry.reader()});
  return read;
}

}  // namespace platform::kernel
