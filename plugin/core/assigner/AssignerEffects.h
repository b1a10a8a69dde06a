// What an assigner operation decided under its lock and runs after
// releasing it: the two source files of the assigner share it.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "plugin/core/assigner/Assigner.h"
#include "plugin/core/patch/AssignBlob.h"

// A target as the commands need it, copied out of the lock.
struct Assigner::TargetCopy {
  int chainPos = -1;
  int kind = AssignInfo::kNone;
  int param = 0;
  int step = 0;
  bool tap = false;
};

// What an operation decided under the lock and runs after it. Fixed sizes:
// control events may come on the audio thread.
struct Assigner::Effects {
  std::array<TargetCopy, AssignBlob::kTargetSlots> targets{};
  int targetCount = 0;
  std::array<std::pair<int, bool>, 16> leds{};
  int ledCount = 0;
  bool flash = false;
  bool markEdited = false;
  struct Global {
    int machine = 0;
    int function = GlobalSettingInfo::noAssign;
    int patchNumber = -1;
    bool state = false;
  };
  std::optional<Global> global;
  std::optional<RTMInf> rtm;
  std::optional<ControlEvent> reflect;

  void addTarget(const AssignInfo& info, int step) {
    if (targetCount < static_cast<int>(targets.size()))
      targets[static_cast<std::size_t>(targetCount++)] = {info.chainPos, info.kind, info.param, step, info.tap};
  }
  void addLed(int switchIndex, bool on) {
    if (ledCount < static_cast<int>(leds.size())) leds[static_cast<std::size_t>(ledCount++)] = {switchIndex, on};
  }
};

