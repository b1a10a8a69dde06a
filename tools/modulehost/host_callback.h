// The host callback every module effect gets from this host.
#pragma once

#include "modules/octave/module_interface.h"

namespace yelt::modulehost {

// What the callback answers for the sample rate and block size.
void setHostSampleRate(double rate);
void setHostBlockSize(VstInt32 size);

VstIntPtr moduleHostCallback(AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr, float opt);

}  // namespace yelt::modulehost
