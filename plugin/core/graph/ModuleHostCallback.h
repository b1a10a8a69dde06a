// The host callback every module effect receives.
#pragma once

#include "modules/octave/module_interface.h"

// Text given to modules that ask for the vendor or product string.
inline constexpr const char* kModuleHostName = "Yelt Qov Plugin";

// Answers the opcodes modules use; the effect argument is ignored. The time
// record of opcode 7 is one per thread, refilled at each request.
VstIntPtr moduleHostCallback(AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr, float opt);
