// The octave divider: follows the input's period, derives signals one and two
// octaves below from square waves at half and a quarter of its frequency,
// filters them, mixes them with the dry input and fades between the processed
// and the dry signal when switched.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "modules/octave/bypass_fade.h"
#include "modules/octave/iir_filter.h"
#include "modules/octave/module_interface.h"
#include "modules/octave/period_tracker.h"

struct OctaveProgram {
  float values[4] = {1.0f, 0.25f, 0.25f, 1.0f};
  char name[24] = "Init";
};

class Octave : public Y_TypeBase {
public:
  enum Parameter : VstInt32 { onOffParameter = 0, oneOctaveParameter = 1, twoOctaveParameter = 2, dryParameter = 3 };
  static constexpr VstInt32 kNumPrograms = 16;
  static constexpr VstInt32 kNumParameters = 4;
  static constexpr std::int32_t kMaxPreparedBlock = 8192;

  explicit Octave(audioMasterCallback host);
  ~Octave() override;

  bool getEffectName(char* name) override;
  bool getProductString(char* text) override;
  bool getVendorString(char* text) override;
  VstInt32 getVendorVersion() override { return 1000; }
  VstPlugCategory getPlugCategory() override { return kPlugCategEffect; }

  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;

  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override;
  void getParameterName(VstInt32 index, char* text) override;
  void getParameterLabel(VstInt32 index, char* text) override;
  void getParameterDisplay(VstInt32 index, char* text) override;
  bool getParameterProperties(VstInt32 index, VstParameterProperties* properties) override;

  void setSampleRate(float rate) override;
  void setBlockSize(VstInt32 size) override;
  void processReplacing(float**, float**, VstInt32) override {}
  void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;

  VstInt32 getInputPinFormat(VstInt32) override { return 1; }
  void getParameterDisplayForValue(VstInt32 index, float value, char* text) override;

  // Makes `program` current and pushes its values through setParameter.
  virtual void selectProgram(VstInt32 program);

  // Read-only views for tests and hosts.
  double currentRate() const { return rate; }
  const BypassFade* bypassFade() const { return fade ? &*fade : nullptr; }

private:
  void buildFilters();
  void prepareBuffers();
  // The three level ramps of a block: each level is from + step * i at its
  // i-th sample.
  struct Ramps {
    double oneFrom, oneStep, twoFrom, twoStep, dryFrom, dryStep;
  };
  double processedSample(double x, const Ramps& ramps, std::int32_t i);
  void processFadingSlice(const double* in, double* out, std::int32_t start, std::int32_t n, float onOffValue,
                          const Ramps& ramps);

  std::mutex lock;
  std::array<OctaveProgram, kNumPrograms> programs{};
  std::int32_t rateInt = 44100;
  double rate = -1.0;  // -1 until a rate is accepted
  std::optional<PeriodTracker> tracker;
  std::optional<BypassFade> fade;
  std::vector<double> gains;
  bool firstBlock = true;
  // Written under `lock`, read by the text operations from other threads.
  std::atomic<float> onOff{1.0f}, oneOctave{1.0f}, twoOctave{1.0f}, dry{1.0f};
  double previousDry = 0.0, previousOneOctave = 0.0, previousTwoOctave = 0.0;
  double sign1 = 1.0, sign2 = 1.0;
  bool halfToggle = false;
  std::array<IIRFilter, 6> inputFilters{};
  std::array<IIRFilter, 4> oneOctaveFilters{};
  std::array<IIRFilter, 3> twoOctaveFilters{};
  std::array<IIRFilter, 1> outputFilters{};
};
