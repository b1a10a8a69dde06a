#pragma once
// The parsed registry that each process keeps in memory, so that a read does
// not parse the file again while nothing changed. Before every use the tree
// is checked against the file's version: its identity on disk and the change
// generation, a counter in the shared lock file that every writer of any
// process raises after it replaced the file.
//
// Threads: readers share the tree (a shared lock of this process); a writer
// takes the cross-process writer lock, then this process's lock alone,
// changes the tree in place and replaces the file. A write that fails, or an
// operation that fails after changing the tree, drops the tree, so the next
// use parses the file again and nobody sees an unsaved change.

#include <functional>

#include "platform/registry/registry_store.h"
#include "platform/registry/registry_tree.h"

namespace platform::registry {

// Runs read on the current registry; it must not change the tree.
result read_registry(const std::function<result(registry_tree&)>& read);

// Runs change on the current registry alone and saves the tree when change
// succeeded and set its flag.
result change_registry(const std::function<result(registry_tree&, bool& changed)>& change);

}  // namespace platform::registry
