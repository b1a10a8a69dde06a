/*
 * Hosts drive a driver through IASIO: they query channels, buffer sizes and rates, then
 * createBuffers gives the driver one ASIOBufferInfo per channel together with the callbacks it
 * calls as each buffer half falls due. bufferSwitch names that half by doubleBufferIndex,
 * asioMessage lets the driver ask what the host supports, and future() carries optional features
 * under its own selectors. The static_asserts pin each packed record's size and key offsets.
 */
#pragma once
// The ASIO driver interface as hosts and drivers meet it: the driver
// object's operations (IASIO), the host's callbacks, the records that cross
// between them, error codes, sample types and the message and future
// selectors, with ASIO's published values. ASIO's `long` words are 32-bit
// here (the interface was defined on a 32-bit system), so every record keeps
// its published layout. Declarations only; no state, no threads.

#include <cstddef>
#include <cstdint>

#include "platform/com/unknown.h"

using ASIOBool = std::int32_t;
inline constexpr ASIOBool ASIOFalse = 0;
inline constexpr ASIOBool ASIOTrue = 1;

using ASIOError = std::int32_t;
// Ordinary calls use zero for success; ASE_SUCCESS is what future() gives for a handled selector,
// and failures run from -1000 to -994.
inline constexpr ASIOError ASE_OK = 0;
inline constexpr ASIOError ASE_SUCCESS = 0x3f4847a0;
inline constexpr ASIOError ASE_NotPresent = -1000;
inline constexpr ASIOError ASE_HWMalfunction = -999;
inline constexpr ASIOError ASE_InvalidParameter = -998;
inline constexpr ASIOError ASE_InvalidMode = -997;
inline constexpr ASIOError ASE_SPNotAdvancing = -996;
inline constexpr ASIOError ASE_NoClock = -995;
inline constexpr ASIOError ASE_NoMemory = -994;

using ASIOSampleRate = double;

using ASIOSampleType = std::int32_t;
// MSB types are big-endian and LSB types little-endian; the Int32 types suffixed 16, 18, 20 and 24
// carry that many significant bits in a 32-bit word.
enum : ASIOSampleType {
  ASIOSTInt16MSB = 0,
  ASIOSTInt24MSB = 1,
  ASIOSTInt32MSB = 2,
  ASIOSTFloat32MSB = 3,
  ASIOSTFloat64MSB = 4,
  ASIOSTInt32MSB16 = 8,
  ASIOSTInt32MSB18 = 9,
  ASIOSTInt32MSB20 = 10,
  ASIOSTInt32MSB24 = 11,
  ASIOSTInt16LSB = 16,
  ASIOSTInt24LSB = 17,
  ASIOSTInt32LSB = 18,
  ASIOSTFloat32LSB = 19,
  ASIOSTFloat64LSB = 20,
  ASIOSTInt32LSB16 = 24,
  ASIOSTInt32LSB18 = 25,
  ASIOSTInt32LSB20 = 26,
  ASIOSTInt32LSB24 = 27,
  ASIOSTDSDInt8LSB1 = 32,
  ASIOSTDSDInt8MSB1 = 33,
  ASIOSTDSDInt8NER8 = 40,
};

#pragma pack(push, 4)

// 64-bit values as two 32-bit halves.
struct ASIOSamples {
  std::uint32_t hi;
  std::uint32_t lo;
};
using ASIOTimeStamp = ASIOSamples;
static_assert(sizeof(ASIOSamples) == 8);

// Joins the halves: hi 1 and lo 2 give 4294967298.
inline std::int64_t asio_64(const ASIOSamples& s) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(s.hi) << 32) | s.lo);
}
// Splits the two's-complement bits, so -1 becomes hi and lo of 0xffffffff, and asio_64 returns -1
// again.
inline ASIOSamples asio_pair(std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  return {static_cast<std::uint32_t>(bits >> 32), static_cast<std::uint32_t>(bits)};
}

struct ASIOClockSource {
  std::int32_t index;
  std::int32_t associatedChannel;
  std::int32_t associatedGroup;
  ASIOBool isCurrentSource;
  char name[32];
};
// Four 32-bit words and a 32-byte name make 48.
static_assert(sizeof(ASIOClockSource) == 48);

struct ASIOChannelInfo {
  std::int32_t channel;  // in
  ASIOBool isInput;      // in
  ASIOBool isActive;
  std::int32_t channelGroup;
  ASIOSampleType type;
  char name[32];
};
static_assert(sizeof(ASIOChannelInfo) == 52);
static_assert(offsetof(ASIOChannelInfo, name) == 20);

// No size is asserted, because the two pointers follow the platform's pointer width; the host
// fills isInput and channelNum.
struct ASIOBufferInfo {
  ASIOBool isInput;        // in
  std::int32_t channelNum;  // in
  void* buffers[2];         // out: the two halves
};

// Time-info flags.
enum : std::uint32_t {
  kSystemTimeValid = 1,
  kSamplePositionValid = 1 << 1,
  kSampleRateValid = 1 << 2,
  kSpeedValid = 1 << 3,
  kSampleRateChanged = 1 << 4,
  kClockSourceChanged = 1 << 5,
};

// Packing at 4 keeps the doubles unpadded: 8 + 8 + 8 + 8 + 4 + 12 = 48.
struct AsioTimeInfo {
  double speed;
  ASIOTimeStamp systemTime;  // nanoseconds
  ASIOSamples samplePosition;
  ASIOSampleRate sampleRate;
  std::uint32_t flags;
  char reserved[12];
};
static_assert(sizeof(AsioTimeInfo) == 48);

// Time-code flags.
enum : std::uint32_t {
  kTcValid = 1,
  kTcRunning = 1 << 1,
  kTcReverse = 1 << 2,
  kTcOnspeed = 1 << 3,
  kTcStill = 1 << 4,
  kTcSpeedValid = 1 << 8,
};

struct ASIOTimeCode {
  double speed;
  ASIOSamples timeCodeSamples;
  std::uint32_t flags;
  char future[64];
};
// 8 + 8 + 4 + 64 = 84, where 8-byte alignment would round the struct up to 88.
static_assert(sizeof(ASIOTimeCode) == 84);

struct ASIOTime {
  std::int32_t reserved[4];
  AsioTimeInfo timeInfo;
  ASIOTimeCode timeCode;
};
// 16 reserved bytes, 48 of time info and 84 of time code make 148.
static_assert(sizeof(ASIOTime) == 148);
static_assert(offsetof(ASIOTime, timeInfo) == 16);
static_assert(offsetof(ASIOTime, timeCode) == 64);

struct ASIOInputMonitor {
  std::int32_t input;   // -1: all
  std::int32_t output;
  std::int32_t gain;    // 0 (-inf) to 0x7fffffff (+12 dB)
  ASIOBool state;
  std::int32_t pan;     // 0 left to 0x7fffffff right
};
static_assert(sizeof(ASIOInputMonitor) == 20);

#pragma pack(pop)

// The host's callbacks; the driver calls them from its own threads.
struct ASIOCallbacks {
  // doubleBufferIndex, 0 or 1, names the buffer half that is due; directProcess says whether the
  // host may process it at once.
  void (*bufferSwitch)(std::int32_t doubleBufferIndex, ASIOBool directProcess);
  void (*sampleRateDidChange)(ASIOSampleRate sRate);
  std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message, double* opt);
  ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, std::int32_t doubleBufferIndex, ASIOBool directProcess);
};

// asioMessage selectors.
enum : std::int32_t {
  // Numbered from 1 upward, so kAsioOverload is 15.
  kAsioSelectorSupported = 1,
  kAsioEngineVersion,
  kAsioResetRequest,
  kAsioBufferSizeChange,
  kAsioResyncRequest,
  kAsioLatenciesChanged,
  kAsioSupportsTimeInfo,
  kAsioSupportsTimeCode,
  kAsioMMCCommand,
  kAsioSupportsInputMonitor,
  kAsioSupportsInputGain,
  kAsioSupportsInputMeter,
  kAsioSupportsOutputGain,
  kAsioSupportsOutputMeter,
  kAsioOverload,
};

// future() selectors.
enum : std::int32_t {
  // The counted selectors run from 1 to 17; the three I/O-format selectors carry fixed values of
  // their own.
  kAsioEnableTimeCodeRead = 1,
  kAsioDisableTimeCodeRead,
  kAsioSetInputMonitor,
  kAsioTransport,
  kAsioSetInputGain,
  kAsioGetInputMeter,
  kAsioSetOutputGain,
  kAsioGetOutputMeter,
  kAsioCanInputMonitor,
  kAsioCanTimeInfo,
  kAsioCanTimeCode,
  kAsioCanTransport,
  kAsioCanInputGain,
  kAsioCanInputMeter,
  kAsioCanOutputGain,
  kAsioCanOutputMeter,
  kAsioOptionalOne,
  kAsioSetIoFormat = 0x23111961,
  kAsioGetIoFormat = 0x23111983,
  kAsioCanDoIoFormat = 0x23112004,
};

// The driver object's ASIO interface: slots 0-2 are the unknown's, 3-23
// follow in this order.
class IASIO : public platform::com::IUnknown {
 public:
  virtual ASIOBool init(void* sysHandle) = 0;
  virtual void getDriverName(char* name) = 0;  // 32 bytes
  virtual std::int32_t getDriverVersion() = 0;
  virtual void getErrorMessage(char* string) = 0;  // 124 bytes
  virtual ASIOError start() = 0;
  virtual ASIOError stop() = 0;
  virtual ASIOError getChannels(std::int32_t* numInputChannels, std::int32_t* numOutputChannels) = 0;
  virtual ASIOError getLatencies(std::int32_t* inputLatency, std::int32_t* outputLatency) = 0;
  virtual ASIOError getBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize,
                                  std::int32_t* granularity) = 0;
  virtual ASIOError canSampleRate(ASIOSampleRate sampleRate) = 0;
  virtual ASIOError getSampleRate(ASIOSampleRate* sampleRate) = 0;
  virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;
  virtual ASIOError getClockSources(ASIOClockSource* clocks, std::int32_t* numSources) = 0;
  virtual ASIOError setClockSource(std::int32_t reference) = 0;
  virtual ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0;
  virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
  // The driver fills buffers[0] and buffers[1] of each of numChannels infos and keeps the
  // callbacks for the running stream.
  virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, std::int32_t numChannels, std::int32_t bufferSize,
                                  ASIOCallbacks* callbacks) = 0;
  virtual ASIOError disposeBuffers() = 0;
  virtual ASIOError controlPanel() = 0;
  virtual ASIOError future(std::int32_t selector, void* opt) = 0;
  virtual ASIOError outputReady() = 0;

 protected:
  // A protected, non-virtual destructor stops code that holds an IASIO pointer from deleting the
  // object through it.
  ~IASIO() = default;
};
