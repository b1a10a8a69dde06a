/*
 * Answers module callbacks from two process-wide atomic values that setHostSampleRate and
 * setHostBlockSize fill; unknown opcodes answer 0.
 */
#include "tools/modulehost/host_callback.h"

#include <atomic>
#include <cstring>

namespace yelt::modulehost {
namespace {

std::atomic<double> hostSampleRate{44100.0};
// 0 until setHostBlockSize is called.
std::atomic<VstInt32> hostBlockSize{0};

// Opcodes fst marks as not yet documented.
constexpr int kGetAutomationState = 24;
constexpr int kGetSampleRateAgain = 30;

constexpr const char* kHostName = "modulehost";

}  // namespace

void setHostSampleRate(double rate) { hostSampleRate = rate; }
void setHostBlockSize(VstInt32 size) { hostBlockSize = size; }

VstIntPtr moduleHostCallback(AEffect*, int opcode, int, VstIntPtr, void* ptr, float) {
  switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    case audioMasterGetSampleRate:
    // Converted to an integer, so a rate of 44100.5 answers 44100.
    case kGetSampleRateAgain: return static_cast<VstIntPtr>(hostSampleRate.load());
    case audioMasterGetBlockSize: return hostBlockSize;
    case kGetAutomationState: return 1;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
      // Both strings get the host's name; a null ptr is skipped but still answers 0.
      if (ptr) std::strcpy(static_cast<char*>(ptr), kHostName);
      return 0;
    case audioMasterGetVendorVersion: return 1;
    default: return 0;
  }
}

}  // namespace yelt::modulehost
