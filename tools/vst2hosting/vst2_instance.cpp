/*
 * Loads a plug-in library with dlopen, opens effects through its entry point, and wraps the effect
 * record's dispatcher and function pointers in methods. The plug-in's calls to the host reach
 * `host_callback`, which finds the instance through the record's reserved host field, or through
 * the thread-local `opening` while the entry point runs, and passes them to `answer`. `answer`
 * records automation under the mutex and calls listeners outside it. It builds time info from
 * atomics into a per-thread record and answers size requests through a listener. `process_block`
 * sends control changes as MIDI events before `processReplacing`, and `process_replacing` advances
 * the sample position that time info and automation report.
 */
#include "tools/vst2hosting/vst2_instance.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>

namespace yelt::vst2hosting {
namespace {

// Answered for audioMasterVersion before any instance is looked up, so the entry point gets it
// too.
constexpr std::intptr_t kHostVersion = 2400;

// fst marks the opcodes whose numbers it has not pinned down as deprecated;
// plug-ins built on the same header send this one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
constexpr int kUpdateDisplay = audioMasterUpdateDisplay;
#pragma GCC diagnostic pop

// The callback only gets the effect record; the instance sits in its host
// field (reserved for hosts), so an audio thread finds it without a lock.
// While an entry point runs the record does not exist yet, so the instance
// being opened on this thread answers.
thread_local vst2_instance* opening = nullptr;

// Wraps the plain field in `atomic_ref`, so the constructor's release store and the acquire load
// in the callback on any thread are ordered.
std::atomic_ref<VstIntPtr> host_field(AEffect& effect) { return std::atomic_ref<VstIntPtr>(effect.resvd1); }

// The version needs no instance. Otherwise the record's host field wins over `opening`; with
// neither available, the answer is 0.
VstIntPtr VSTCALLBACK host_callback(AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr, float fvalue) {
  if (opcode == audioMasterVersion) return kHostVersion;
  vst2_instance* instance = opening;
  if (effect) {
    if (const VstIntPtr field = host_field(*effect).load(std::memory_order_acquire))
      instance = reinterpret_cast<vst2_instance*>(field);
  }
  return instance ? instance->answer(opcode, index, value, ptr, fvalue) : 0;
}

// Copies at most room − 1 characters and always terminates the buffer; for example, room 4 with
// "abcdef" leaves "abc". A null pointer or zero room writes nothing.
void copy_text(void* ptr, const char* text, std::size_t room) {
  if (!ptr || room == 0) return;
  std::strncpy(static_cast<char*>(ptr), text, room - 1);
  static_cast<char*>(ptr)[room - 1] = '\0';
}

}  // namespace

vst2_library::vst2_library(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  // The path is made absolute, so dlopen sees a slash and loads that file rather than searching
  // the library path.
  if (error || !std::filesystem::is_regular_file(absolute)) {
    error_ = "no plug-in file " + file.string();
    return;
  }
  // RTLD_NOW resolves every symbol now, so a missing one fails here rather than during processing;
  // RTLD_LOCAL keeps the plug-in's symbols away from libraries loaded later.
  handle_ = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* reason = dlerror();
    error_ = reason ? reason : "cannot be loaded";
    return;
  }
  void* symbol = dlsym(handle_, "VSTPluginMain");
  if (!symbol) symbol = dlsym(handle_, "main");
  if (!symbol) {
    error_ = file.string() + " exports neither VSTPluginMain nor main";
    return;
  }
  // Set last, so `loaded()` is true only when every step above succeeded.
  entry_ = reinterpret_cast<entry_point>(symbol);
}

vst2_library::~vst2_library() {
  if (handle_) dlclose(handle_);
}

vst2_instance::vst2_instance(const vst2_library& library) {
  if (!library.loaded()) return;
  // The plug-in may call back from inside the entry point before any record exists, so this
  // thread's instance answers until the call returns.
  opening = this;
  AEffect* effect = library.entry()(host_callback);
  opening = nullptr;
  // A null or wrongly marked record leaves `effect_` null, so `opened()` is false and every
  // dispatch answers 0.
  if (!effect || effect->magic != kEffectMagic) return;
  // Stored before effOpen, so callbacks made during effOpen already find this instance.
  host_field(*effect).store(reinterpret_cast<VstIntPtr>(this), std::memory_order_release);
  effect_ = effect;
  dispatch(effOpen);
}

vst2_instance::~vst2_instance() {
  if (!effect_) return;
  // An effect still resumed is suspended before closing.
  if (resumed_) suspend();
  // The record dies in effClose; it answers through its host field until then.
  dispatch(effClose);
}

std::intptr_t vst2_instance::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                      float fvalue) {
  return effect_ ? effect_->dispatcher(effect_, opcode, index, value, ptr, fvalue) : 0;
}

std::string vst2_instance::dispatch_text(std::int32_t opcode, std::int32_t index, std::size_t room) {
  // Plug-ins overrun the documented sizes now and then: a wide buffer, cut.
  std::vector<char> text(std::max<std::size_t>(room, 256) + 1, '\0');
  dispatch(opcode, index, 0, text.data());
  text.back() = '\0';
  return std::string(text.data(), strnlen(text.data(), room));
}

void vst2_instance::set_tempo(double bpm) { tempo_ = bpm; }

void vst2_instance::set_time_signature(std::int32_t numerator, std::int32_t denominator) {
  numerator_ = numerator;
  denominator_ = denominator;
}

void vst2_instance::set_playing(bool playing) { playing_ = playing; }

void vst2_instance::set_process_level(std::int32_t level) { process_level_ = level; }

void vst2_instance::set_sample_rate(double rate) {
  // Stored before the dispatch, so a callback made during effSetSampleRate already answers the new
  // rate.
  sample_rate_ = rate;
  dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void vst2_instance::set_block_size(std::int32_t frames) {
  block_size_ = frames;
  dispatch(effSetBlockSize, 0, frames);
}

void vst2_instance::resume() {
  dispatch(effMainsChanged, 0, 1);
  resumed_ = true;
}

void vst2_instance::suspend() {
  dispatch(effMainsChanged, 0, 0);
  resumed_ = false;
}

std::string vst2_instance::effect_name() { return dispatch_text(effGetEffectName, 0, kVstMaxLabelLen); }
std::string vst2_instance::vendor_name() { return dispatch_text(effGetVendorString, 0, kVstMaxVendorStrLen); }
std::string vst2_instance::product_name() { return dispatch_text(effGetProductString, 0, kVstMaxProductStrLen); }
std::int32_t vst2_instance::vendor_version() { return static_cast<std::int32_t>(dispatch(effGetVendorVersion)); }
std::int32_t vst2_instance::vst_version() { return static_cast<std::int32_t>(dispatch(effGetVstVersion)); }

std::intptr_t vst2_instance::can_do(const std::string& what) {
  // Copied into a writable, terminated buffer because the dispatcher takes a non-const pointer.
  std::vector<char> text(what.begin(), what.end());
  text.push_back('\0');
  return dispatch(effCanDo, 0, 0, text.data());
}

void vst2_instance::set_parameter(std::int32_t index, float value) {
  if (effect_) effect_->setParameter(effect_, index, value);
}

float vst2_instance::parameter(std::int32_t index) {
  return effect_ ? effect_->getParameter(effect_, index) : 0.0f;
}

std::string vst2_instance::parameter_name(std::int32_t index) {
  return dispatch_text(effGetParamName, index, kVstMaxParamStrLen);
}

std::string vst2_instance::parameter_display(std::int32_t index) {
  return dispatch_text(effGetParamDisplay, index, kVstMaxParamStrLen);
}

bool vst2_instance::string_to_parameter(std::int32_t index, const std::string& text) {
  std::vector<char> bytes(text.begin(), text.end());
  bytes.push_back('\0');
  return dispatch(effString2Parameter, index, 0, bytes.data()) != 0;
}

void vst2_instance::set_program(std::int32_t program) { dispatch(effSetProgram, 0, program); }
std::int32_t vst2_instance::program() { return static_cast<std::int32_t>(dispatch(effGetProgram)); }

std::string vst2_instance::program_name(std::int32_t program) {
  return dispatch_text(effGetProgramNameIndexed, program, kVstMaxProgNameLen);
}

std::vector<std::uint8_t> vst2_instance::chunk() {
  void* data = nullptr;
  const std::intptr_t size = dispatch(effGetChunk, 0, 0, &data);
  // A nonpositive size or null data gives an empty chunk; otherwise the bytes are copied out of
  // the plug-in's buffer.
  if (size <= 0 || !data) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

void vst2_instance::set_chunk(const std::vector<std::uint8_t>& bytes) {
  // The plug-in gets a writable copy, so the caller's bytes stay unchanged.
  std::vector<std::uint8_t> copy = bytes;
  dispatch(effSetChunk, 0, static_cast<std::intptr_t>(copy.size()), copy.data());
}

void vst2_instance::process_block(float** inputs, float** outputs, std::int32_t frames,
                                  const std::vector<midi_control_change>& changes) {
  if (!effect_) return;
  if (!changes.empty()) {
    // The events and the pointer list stay alive until effProcessEvents returns, and the list's
    // pointers point into `events`.
    std::vector<VstMidiEvent> events(changes.size());
    // VstEvents ends in a flexible array of event pointers.
    std::vector<std::uint8_t> list(sizeof(VstEvents) + changes.size() * sizeof(VstEvent*));
    auto* header = reinterpret_cast<VstEvents*>(list.data());
    header->numEvents = static_cast<int>(changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
      VstMidiEvent& event = events[i];
      event = VstMidiEvent{};
      event.type = kVstMidiType;
      event.byteSize = sizeof(VstMidiEvent);
      event.deltaFrames = static_cast<int>(changes[i].frame);
      // Control-change status with the channel in the low nibble; for example, channel 2,
      // controller 7, value 100 gives B2 07 64.
      event.midiData[0] = static_cast<unsigned char>(0xB0 | (changes[i].channel & 0x0F));
      event.midiData[1] = static_cast<unsigned char>(changes[i].controller & 0x7F);
      event.midiData[2] = static_cast<unsigned char>(changes[i].value & 0x7F);
      header->events[i] = reinterpret_cast<VstEvent*>(&event);
    }
    dispatch(effProcessEvents, 0, 0, header);
  }
  process_replacing(inputs, outputs, frames);
}

void vst2_instance::process_replacing(float** inputs, float** outputs, std::int32_t frames) {
  if (!effect_) return;
  effect_->processReplacing(effect_, inputs, outputs, frames);
  // Advanced after the call, so automation and time info during a block report its first frame.
  // The load followed by a store suffices because only the processing thread writes the position.
  sample_position_.store(sample_position_.load(std::memory_order_relaxed) + frames);
}

void vst2_instance::set_automation_listener(std::function<void(const automation_record&)> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  automation_listener_ = std::move(listener);
}

bool vst2_instance::editor_rect(editor_size& size) {
  ERect* rect = nullptr;
  dispatch(effEditGetRect, 0, 0, &rect);
  // A null rect means the plug-in has no editor.
  if (!rect) return false;
  size.width = rect->right - rect->left;
  size.height = rect->bottom - rect->top;
  return true;
}

bool vst2_instance::open_editor(unsigned long window) {
  return dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window)) != 0;
}

void vst2_instance::idle_editor() { dispatch(effEditIdle); }

void vst2_instance::close_editor() { dispatch(effEditClose); }

void vst2_instance::set_size_window_listener(std::function<bool(std::int32_t, std::int32_t)> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_window_listener_ = std::move(listener);
}

std::vector<automation_record> vst2_instance::automation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return automation_;
}

std::intptr_t vst2_instance::answer(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                    float fvalue) {
  switch (opcode) {
    case audioMasterAutomate: {
      automation_record record{};
      std::function<void(const automation_record&)> listener;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The position at arrival is the first frame of the next block to process.
        record = {index, fvalue, static_cast<std::size_t>(sample_position_.load())};
        automation_.push_back(record);
        listener = automation_listener_;
      }
      // The listener is copied under the lock and called outside it, so it can call `automation()`
      // or replace itself without deadlocking.
      if (listener) listener(record);
      return 0;
    }
    case kUpdateDisplay:
      ++display_updates_;
      return 1;
    case audioMasterGetTime: {
      // One record per thread: it stays valid until the next call there.
      thread_local VstTimeInfo time_info;
      // Each atomic is read once, so every field is computed from the same values.
      const double position = sample_position_, rate = sample_rate_, tempo = tempo_;
      const std::int32_t numerator = numerator_, denominator = denominator_;
      time_info = VstTimeInfo{};
      time_info.samplePos = position;
      time_info.sampleRate = rate;
      time_info.tempo = tempo;
      time_info.timeSigNumerator = numerator;
      time_info.timeSigDenominator = denominator;
      // For example, 96000 frames at 48000 Hz and 120 bpm give 2 s × 2 = 4 quarters; a 6/8 bar is
      // 3 quarters, so the bar starts at 3.
      time_info.ppqPos = position / rate * tempo / 60.0;
      // `std::max` keeps a denominator of 0 from dividing by zero.
      const double quarters_per_bar = numerator * 4.0 / std::max(1, denominator);
      time_info.barStartPos = std::floor(time_info.ppqPos / quarters_per_bar) * quarters_per_bar;
      time_info.flags = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid |
                        (playing_ ? kVstTransportPlaying : 0);
      return reinterpret_cast<std::intptr_t>(&time_info);
    }
    case audioMasterGetSampleRate:
      // The rate is truncated to a whole number.
      return static_cast<std::intptr_t>(sample_rate_.load());
    case audioMasterGetBlockSize:
      return block_size_;
    case audioMasterWantMidi:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
      return 1;
    case audioMasterGetCurrentProcessLevel:
      return process_level_;
    case audioMasterGetVendorString:
      copy_text(ptr, "Yelt test host", kVstMaxVendorStrLen);
      return 1;
    case audioMasterGetProductString:
      copy_text(ptr, "vst2host", kVstMaxProductStrLen);
      return 1;
    case audioMasterGetVendorVersion:
      return 1;
    case audioMasterSizeWindow: {
      std::function<bool(std::int32_t, std::int32_t)> listener;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        listener = size_window_listener_;
      }
      // X windows are at most 32767 pixels each way.
      const bool fits = index > 0 && index <= 32767 && value > 0 && value <= 32767;
      return listener && fits && listener(index, static_cast<std::int32_t>(value)) ? 1 : 0;
    }
    case audioMasterCanDo: {
      const char* what = static_cast<const char*>(ptr);
      if (!what) return 0;
      if (std::strcmp(what, "sizeWindow") == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Answered from whether a listener is set, read under the lock like every other use of the
        // listener.
        return size_window_listener_ ? 1 : 0;
      }
      // These fixed capabilities answer 1; any other string answers 0.
      for (const char* known : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                                "receiveVstMidiEvent", "supplyIdle"})
        if (std::strcmp(what, known) == 0) return 1;
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace yelt::vst2hosting
