#pragma once
// One VST 2.x plug-in library as a host meets it, and the instances it opens;
// the hosting that every test host shares (vst2host on files, asiohost on an
// ASIO stream). `vst2_library` loads the file and finds its entry point
// (`VSTPluginMain`, else `main`); each `vst2_instance` calls it with the
// host callback and drives the effect through its dispatcher. The callback
// answers as a VST 2.4 host: version 2400, time info from the instance's
// transport (settable tempo and signature), automation recorded, display
// updates counted.
// Threads: an instance is driven by one thread at a time, but the plug-in
// may call back from any thread (its message thread and its device thread
// automate). What an audio thread reaches (process_replacing, and the
// callback's time, rate, block size and process level) takes no lock and
// allocates nothing: the instance is found through the effect record's
// host field, the transport is atomic and the time info is per thread.
// Automation is recorded under a lock (a plug-in's audio thread automates
// only for the MIDI events process_block hands it). Instances of one
// library may live on different threads.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pluginterfaces/vst2.x/aeffectx.h>

namespace yelt::vst2hosting {

class vst2_library {
public:
  // Loads `file` (an absolute path is used as it is; a bare name is taken
  // from the current folder, never from the library search path).
  explicit vst2_library(const std::filesystem::path& file);
  ~vst2_library();
  vst2_library(const vst2_library&) = delete;
  vst2_library& operator=(const vst2_library&) = delete;

  bool loaded() const { return entry_ != nullptr; }
  const std::string& error() const { return error_; }

  using entry_point = AEffect* (*)(audioMasterCallback);
  entry_point entry() const { return entry_; }

private:
  void* handle_ = nullptr;
  entry_point entry_ = nullptr;
  std::string error_;
};

struct automation_record {
  std::int32_t index;
  float value;
  std::size_t frame = 0;  // the first frame of the block processed next when it came
};

struct midi_control_change {
  std::size_t frame;  // position in the whole run
  std::uint8_t channel = 0;
  std::uint8_t controller = 0;
  std::uint8_t value = 0;
};

class vst2_instance {
public:
  // Opens an instance: the entry point answers null for a failed load.
  explicit vst2_instance(const vst2_library& library);
  ~vst2_instance();
  vst2_instance(const vst2_instance&) = delete;
  vst2_instance& operator=(const vst2_instance&) = delete;

  bool opened() const { return effect_ != nullptr; }
  AEffect* effect() const { return effect_; }

  // Transport the time info reports; sample position advances as blocks run.
  void set_tempo(double bpm);
  void set_time_signature(std::int32_t numerator, std::int32_t denominator);
  void set_playing(bool playing);

  // What the callback answers for the process level: offline (4, the
  // default: a file is processed) or realtime (2, an audio device's thread).
  void set_process_level(std::int32_t level);

  void set_sample_rate(double rate);
  void set_block_size(std::int32_t frames);
  void resume();
  void suspend();

  std::string effect_name();
  std::string vendor_name();
  std::string product_name();
  std::int32_t vendor_version();
  std::int32_t vst_version();
  std::intptr_t can_do(const std::string& what);

  void set_parameter(std::int32_t index, float value);
  float parameter(std::int32_t index);
  std::string parameter_name(std::int32_t index);
  std::string parameter_display(std::int32_t index);
  bool string_to_parameter(std::int32_t index, const std::string& text);

  void set_program(std::int32_t program);
  std::int32_t program();
  std::string program_name(std::int32_t program);

  // The whole state chunk (index 0: bank) and its restore.
  std::vector<std::uint8_t> chunk();
  void set_chunk(const std::vector<std::uint8_t>& bytes);

  // One call of processReplacing over `frames` samples, after the given
  // control changes (positions relative to this block) went to the plug-in.
  void process_block(float** inputs, float** outputs, std::int32_t frames,
                     const std::vector<midi_control_change>& changes);
  // One call of processReplacing and nothing else: an audio thread's call.
  void process_replacing(float** inputs, float** outputs, std::int32_t frames);

  std::vector<automation_record> automation() const;
  // Called with each automation as it comes, on the plug-in's thread.
  void set_automation_listener(std::function<void(const automation_record&)> listener);
  std::int32_t display_updates() const { return display_updates_.load(); }

  // The editor, on the thread that hosts it: its size before it opens (none
  // when the plug-in has no editor), opened into a native window, idle
  // calls and closing.
  struct editor_size {
    std::int32_t width = 0, height = 0;
  };
  bool editor_rect(editor_size& size);
  bool open_editor(unsigned long window);
  void idle_editor();
  void close_editor();
  // Answers the plug-in's audioMasterSizeWindow (width, height) on whatever
  // thread it asks from; while one is set, canDo "sizeWindow" is 1.
  void set_size_window_listener(std::function<bool(std::int32_t, std::int32_t)> listener);

  // The host callback's answer for this instance (public for the callback).
  std::intptr_t answer(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float fvalue);

private:
  std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                         void* ptr = nullptr, float fvalue = 0.0f);
  std::string dispatch_text(std::int32_t opcode, std::int32_t index, std::size_t room);

  AEffect* effect_ = nullptr;
  bool resumed_ = false;

  // What the callback reads on any thread.
  std::atomic<double> sample_rate_{44100.0};
  std::atomic<std::int32_t> block_size_{512};
  std::atomic<double> tempo_{120.0};
  std::atomic<std::int32_t> numerator_{4}, denominator_{4};
  std::atomic<bool> playing_{true};
  std::atomic<std::int32_t> process_level_{kVstProcessLevelOffline};
  std::atomic<double> sample_position_{0.0};  // written by the processing thread only

  mutable std::mutex mutex_;  // guards the automation and the listeners
  std::vector<automation_record> automation_;
  std::function<void(const automation_record&)> automation_listener_;
  std::function<bool(std::int32_t, std::int32_t)> size_window_listener_;
  std::atomic<std::int32_t> display_updates_{0};
};

}  // namespace yelt::vst2hosting
