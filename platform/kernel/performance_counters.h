#pragma once
// Counters that kernel drivers publish for the machine's tools, as the
// system lets a driver publish performance counters: a driver adds an
// instance (a name and a function that reads its values) and removes it
// before the values go; a tool reads every instance present.
//
// Threads and locks: any thread. One lock guards the instances; a read
// calls each reader under it, so once remove returns no reader of that
// instance runs. Readers only load values (atomics), never take a lock or
// block.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform::kernel {

using counter_values = std::vector<std::pair<std::string, std::int64_t>>;
using counter_reader = std::function<counter_values()>;

// Answers the instance's id (never 0).
std::uint32_t add_counter_instance(std::string name, counter_reader reader);
void remove_counter_instance(std::uint32_t id);

struct counter_instance {
  std::string name;
  counter_values values;
};
// Every instance present, in the order they were added.
std::vector<counter_instance> read_counter_instances();

}  // namespace platform::kernel
