// The instance controller's command table as data: per command number its
// handler, what a missing pointer argument answers and whether it needs the
// processor. Runs on the caller's thread; no lock.
#pragma once

#include "plugin/core/processor/InstCommands.h"

namespace InstCommandTable {

// What a command answers when its pointer argument is null (it then does
// nothing): most answer 0, the level and text readers and command 70 -1.
enum class NullPointer { notTaken, answersFailure, answersSuccess };

struct Row {
  InstCommandHandler run = nullptr;  // null: no such command (37)
  NullPointer pointer = NullPointer::notTaken;
  bool needsProcessor = false;  // answers 0 without one
};

// Null for numbers outside 0..74.
const Row* find(int command);
// The command's answer; 0 for numbers outside the table and for 37.
int dispatch(const InstCommandCall& call, int command);

}  // namespace InstCommandTable
