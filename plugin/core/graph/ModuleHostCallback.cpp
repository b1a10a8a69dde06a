/*
 * Answers the requests that modules make of their host. Time, sample rate and block size come from
 * the shared processing state on every call. Vendor and product strings are copied into the
 * module's buffer. canDo answers 1 for an exact, case-sensitive match in a fixed list. Any other
 * opcode gets 0, and any exception is turned into 0 before it can reach the module.
 */
#include "plugin/core/graph/ModuleHostCallback.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "plugin/core/graph/SharedProcessing.h"

namespace {

// Opcodes fst leaves unnamed.
constexpr int kGetAutomationState = 24;
// Answered exactly like audioMasterGetSampleRate.
constexpr int kGetSampleRateAgain = 30;
constexpr VstIntPtr kHostVersion = 0x2400;
// At most 63 characters plus the terminator, so no more than 64 bytes are ever written into a
// module's buffer.
constexpr std::size_t kMaxHostNameLength = 63;

constexpr std::string_view kCanDo[] = {"supplyIdle",       "sendVstEvents",       "sendVstMidiEvent", "sendVstTimeInfo",
                                       "receiveVstEvents", "receiveVstMidiEvent", "supportShell",     "shellCategory"};

VstTimeInfo* fillTimeInfo() {
  // One record per thread: a module reads what it asked for on its own thread.
  thread_local VstTimeInfo info;
  const double rate = sharedSampleRate();
  const SharedHostPosition position = sharedHostPosition();
  // Clearing the whole record first leaves every field that is not set below at zero, including
  // the flags.
  std::memset(&info, 0, sizeof info);
  // The position in samples comes from the time in seconds, e.g. 2.5 s at 48000 Hz gives 120000.
  info.samplePos = rate * position.timeInSeconds;
  info.sampleRate = rate;
  info.ppqPos = position.ppqPosition;
  info.tempo = position.bpm;
  info.barStartPos = position.ppqPositionOfLastBarStart;
  info.timeSigNumerator = position.timeSigNumerator;
  info.timeSigDenominator = position.timeSigDenominator;
  info.smpteFrameRate = position.frameRate;
  // Only the ppq position and the tempo are flagged valid, even though the bar start and time
  // signature are also filled in.
  info.flags = kVstPpqPosValid | kVstTempoValid;
  return &info;
}

VstIntPtr canDo(const void* text) {
  if (!text) return 0;
  // The module's text must be NUL-terminated; it is read up to the first NUL.
  const std::string_view asked(static_cast<const char*>(text));
  for (std::string_view known : kCanDo)
    if (asked == known) return 1;
  return 0;
}

VstIntPtr answer(int opcode, void* ptr) {
  switch (opcode) {
    case audioMasterVersion: return kHostVersion;
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(fillTimeInfo());
    case audioMasterGetSampleRate:
    // The cast drops any fraction, e.g. 44100.5 Hz is answered as 44100.
    case kGetSampleRateAgain: return static_cast<VstIntPtr>(sharedSampleRate());
    case audioMasterGetBlockSize: return sharedBlockSize();
    case kGetAutomationState: return 1;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
      if (ptr) {
        // Only the name and its terminator: the module's buffer may be short.
        const std::size_t length = std::min(std::strlen(kModuleHostName), kMaxHostNameLength);
        std::memcpy(ptr, kModuleHostName, length);
        static_cast<char*>(ptr)[length] = '\0';
      }
      return 0;
    case audioMasterGetVendorVersion: return 1;
    case audioMasterCanDo: return canDo(ptr);
    default: return 0;
  }
}

}  // namespace

// The try block keeps any exception from crossing back into module code.
VstIntPtr moduleHostCallback(AEffect*, int opcode, int, VstIntPtr, void* ptr, float) {
  try {
    return answer(opcode, ptr);
  } catch (...) {
    return 0;
  }
}
