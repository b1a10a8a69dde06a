/*
 * Runs vst2host: it parses the options, reads the input WAV, loads the plug-in library and runs
 * each instance through run_instance, either one after another on the calling thread or each on a
 * thread of its own. run_instance configures an instance, then hosts the editor road or processes
 * the input in blocks into an output file, writing its text into its own report. Lines that must
 * appear at once go through live_output, while the reports are printed together at the end under
 * its lock. The signal handlers only set stop_requested, which the real-time loops poll. Instances
 * stay open until all have run, may wait for a hold file and may then be steered by --hold
 * commands.
 */
#include "tools/vst2host/host_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <latch>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "tools/vst2host/editor_road.h"
#include "tools/vst2host/host_options.h"

namespace yelt::vst2host {

// Rejects a missing effect or processReplacing pointer and channel counts outside 0..64 inputs or
// 1..64 outputs; the buffers in process_audio are sized from these counts.
bool can_process(const AEffect* effect, std::string& error) {
  if (!effect || !effect->processReplacing) {
    error = "the plug-in cannot process";
    return false;
  }
  if (effect->numInputs < 0 || effect->numOutputs < 1 || effect->numInputs > 64 || effect->numOutputs > 64) {
    error = "the plug-in has an unusable channel count";
    return false;
  }
  return true;
}

// Needs `next` to walk changes sorted by frame, since it stops at the first one past the block.
// With start 256 and frames 256, a change at frame 300 goes out at 44 and one at 512 waits for the
// next call; a change before `start` goes out at 0.
void take_block_changes(std::vector<midi_control_change>::const_iterator& next,
                        std::vector<midi_control_change>::const_iterator end, std::size_t start, std::size_t frames,
                        std::vector<midi_control_change>& block) {
  block.clear();
  for (; next != end && next->frame < start + frames; ++next) {
    midi_control_change relative = *next;
    relative.frame = next->frame < start ? 0 : next->frame - start;
    block.push_back(relative);
  }
}

// Feeds the input through the plug-in in blocks, converting doubles to floats and back, into one
// output channel per plug-in output at the input's length. Without `pace` it runs as fast as it
// can; with it each block waits for its time, the stop flag is checked and whole seconds are
// reported. It fails only before resume, so each resume is matched by the suspend at the end.
bool process_audio(vst2_instance& instance, const common::WavAudio& input, std::int32_t block_size,
                   const std::vector<midi_control_change>& changes, common::WavAudio& output, std::string& error,
                   const real_time_pace* pace) {
  const AEffect* effect = instance.effect();
  if (!can_process(effect, error)) return false;
  if (block_size < 1 || input.channels.empty()) {
    error = "nothing to process";
    return false;
  }
  const auto frames_per_block = static_cast<std::size_t>(block_size);
  // Sample rate and maximum block size are given before resume, the order the VST 2 interface
  // expects.
  instance.set_sample_rate(input.sampleRate);
  instance.set_block_size(block_size);
  instance.resume();

  // One full block of floats per plug-in channel, reused by every block; the pointer arrays stay
  // valid because these vectors never resize.
  std::vector<std::vector<float>> in(static_cast<std::size_t>(effect->numInputs), std::vector<float>(frames_per_block));
  std::vector<std::vector<float>> out(static_cast<std::size_t>(effect->numOutputs),
                                      std::vector<float>(frames_per_block));
  std::vector<float*> in_pointers, out_pointers;
  for (auto& channel : in) in_pointers.push_back(channel.data());
  for (auto& channel : out) out_pointers.push_back(channel.data());

  const std::size_t frames = input.frameCount();
  output.sampleRate = input.sampleRate;
  output.channels.assign(out.size(), std::vector<double>(frames));
  auto change = changes.begin();
  std::vector<midi_control_change> block_changes;
  if (pace && pace->started) pace->started();
  // Every deadline is measured from this one instant, so a late block is caught up by the next
  // rather than adding up; at 44100 Hz the block starting at 44100 waits until one second after
  // it.
  const auto first_block = std::chrono::steady_clock::now();
  for (std::size_t start = 0; start < frames; start += frames_per_block) {
    if (pace && input.sampleRate > 0) {
      if (pace->stop && pace->stop->load()) {
        // Cutting to `start` keeps only the frames already processed, so the written file holds
        // what was played before the stop.
        for (auto& channel : output.channels) channel.resize(start);
        break;
      }
      std::this_thread::sleep_until(first_block + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(static_cast<double>(start) / input.sampleRate)));
    }
    // The last block may be short: 1000 frames in blocks of 256 end with a block of 232.
    const std::size_t n = std::min(frames_per_block, frames - start);
    for (std::size_t c = 0; c < in.size(); ++c) {
      // An input with fewer channels than the plug-in's inputs repeats its last channel, so a mono
      // file feeds both inputs of a stereo plug-in.
      const auto& source = input.channels[std::min(c, input.channels.size() - 1)];
      std::transform(source.begin() + static_cast<std::ptrdiff_t>(start),
                     source.begin() + static_cast<std::ptrdiff_t>(start + n), in[c].begin(),
                     [](double sample) { return static_cast<float>(sample); });
    }
    take_block_changes(change, changes.end(), start, n, block_changes);
    instance.process_block(in_pointers.data(), out_pointers.data(), static_cast<std::int32_t>(n), block_changes);
    // Integer division fires once per whole second crossed: at 44100 Hz in blocks of 256, the
    // block from 44032 to 44288 reports 44288.
    if (pace && pace->progress && input.sampleRate > 0 && (start + n) / input.sampleRate > start / input.sampleRate)
      pace->progress(start + n);
    for (std::size_t c = 0; c < out.size(); ++c)
      std::copy_n(out[c].begin(), n, output.channels[c].begin() + static_cast<std::ptrdiff_t>(start));
  }
  instance.suspend();
  return true;
}

namespace {

// Reads the whole file; false when it cannot be opened or a read fails, while an empty file gives
// no bytes and true.
bool read_bytes(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// Checking the stream after close catches a failure to open, write or flush.
bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return static_cast<bool>(file);
}

void print_info(vst2_instance& instance, std::ostream& out) {
  const AEffect* effect = instance.effect();
  out << "name: " << instance.effect_name() << "\n"
      << "vendor: " << instance.vendor_name() << "\n"
      << "product: " << instance.product_name() << "\n"
      << "version: " << instance.vendor_version() << "\n"
      << "vst version: " << instance.vst_version() << "\n"
      << "unique id: " << effect->uniqueID << "\n"
      << "inputs: " << effect->numInputs << ", outputs: " << effect->numOutputs << "\n"
      << "parameters: " << effect->numParams << ", programs: " << effect->numPrograms << "\n"
      << "flags: 0x" << std::hex << effect->flags << std::dec << "\n";
  for (std::int32_t p = 0; p < effect->numPrograms; ++p)
    out << "program " << p << ": " << instance.program_name(p) << "\n";
  // Each answer is printed as can_do returns it, one line per query.
  for (const char* what : {"sendVstEvents", "sendVstMidiEvent", "receiveVstEvents", "receiveVstMidiEvent",
                           "receiveVstTimeInfo", "offline", "bypass", "midiProgramNames"})
    out << "canDo " << what << ": " << instance.can_do(what) << "\n";
}

// Needs the whole text to be digits; with an unsigned target "-1" and "" fail.
bool parse_index(const std::string& text, std::size_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, code] = std::from_chars(text.data(), end, value);
  return code == std::errc() && stop == end;
}

// One instance's whole run; `report` collects what it prints.
struct instance_run {
  bool loaded = false;
  // Any instance with this set makes the exit status 1.
  bool failed = false;
  std::ostringstream report;
};

// Set by SIGINT and SIGTERM while a real-time run is under way.
std::atomic<bool> stop_requested{false};
// A signal handler may only touch lock-free atomics, so this must hold for request_stop to be
// sound.
static_assert(std::atomic<bool>::is_always_lock_free);
// Only stores the flag; the real-time loops poll it and end on their own.
extern "C" void request_stop(int) { stop_requested.store(true); }

// What a real-time run prints at once rather than in the report; several
// instances may say it from their threads.
struct live_output {
  std::ostream& out;
  std::mutex lock;
  // endl flushes each line so a reader on the pipe sees it at once; the mutex keeps lines from
  // several threads whole.
  void say(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    out << line << std::endl;
  }
};

// Opens one instance and applies tempo, signature, chunk, program and parameters in that order,
// then hosts the editor road or, with input, processes and writes it. On success the instance
// moves into keep[number] so it stays open; any failure writes one report line, sets failed and
// closes the instance as it leaves scope.
void run_instance(const vst2_library& library, const host_options& options, const common::WavAudio* input,
                  std::size_t number, instance_run& run, std::vector<std::unique_ptr<vst2_instance>>& keep,
                  live_output& live) {
  auto instance = std::make_unique<vst2_instance>(library);
  if (!instance->opened()) {
    run.report << "instance " << number << ": the plug-in refused to load\n";
    run.failed = true;
    return;
  }
  run.loaded = true;
  instance->set_tempo(options.tempo);
  instance->set_time_signature(options.numerator, options.denominator);
  // Only the first instance prints the info, since all load the same plug-in.
  if (options.info && number == 0) print_info(*instance, run.report);
  // The chunk goes in before program and parameters, so those options override the restored state.
  if (!options.load_chunk.empty()) {
    std::vector<std::uint8_t> bytes;
    if (!read_bytes(options.load_chunk, bytes)) {
      run.report << "instance " << number << ": cannot read " << options.load_chunk << "\n";
      run.failed = true;
      return;
    }
    instance->set_chunk(bytes);
  }
  if (options.program) instance->set_program(*options.program);
  for (const auto& setting : options.parameters) {
    // Checked per instance against numParams, which the parser cannot know; a bad index stops the
    // run after the earlier settings were applied.
    if (setting.index >= instance->effect()->numParams) {
      run.report << "instance " << number << ": parameter " << setting.index << " does not exist\n";
      run.failed = true;
      return;
    }
    instance->set_parameter(setting.index, setting.value);
  }
  // What the plug-in automates, said at once in real time (the editor's
  // road runs in real time).
  auto automation_line = [number](const automation_record& record) {
    std::ostringstream line;
    line << "instance " << number << ": automation " << record.index << " " << record.value << " at frame "
         << record.frame;
    return line.str();
  };
  if (options.real_time || options.editor)
    instance->set_automation_listener([&live, automation_line](const automation_record& record) {
      live.say(automation_line(record));
    });
  if (options.editor) {
    common::WavAudio output;
    std::string error;
    // Commands come from standard input's descriptor, the road watches the shared stop flag, and
    // its answers are said under live's lock.
    const editor_road_io io{STDIN_FILENO, &stop_requested, [&live](const std::string& line) { live.say(line); }};
    // Output is collected only when a path was given; a road failure and a write failure report
    // through the same `error`.
    if (!run_editor_road(*instance, input, options.block_size, options.changes, io,
                         options.output.empty() ? nullptr : &output, error) ||
        (!options.output.empty() && !common::writeWavFile(options.output, output, error))) {
      run.report << "instance " << number << ": " << error << "\n";
      run.failed = true;
      return;
    }
    if (!options.output.empty())
      run.report << "instance " << number << ": " << output.frameCount() << " frames at " << output.sampleRate
                 << " Hz played in a loop, " << output.channels.size() << " channel(s) written to " << options.output
                 << "\n";
    run.report << "instance " << number << ": program " << instance->program() << " at the end\n";
  } else if (input) {
    common::WavAudio output;
    std::string error;
    std::string path = options.output;
    // Instance 0 writes the given path; instance 2 writes OUTPUT.wav.2.
    if (number > 0) {
      // Appended in two steps: GCC 12 at -O3 warns falsely on "." + string.
      path += '.';
      path += std::to_string(number);
    }
    if (options.real_time) instance->set_process_level(kVstProcessLevelRealtime);
    // Built always, but handed to process_audio only with --real-time.
    real_time_pace pace;
    pace.stop = &stop_requested;
    pace.started = [&live, number] { live.say("instance " + std::to_string(number) + ": processing in real time"); };
    pace.progress = [&live, number](std::size_t frames) {
      live.say("instance " + std::to_string(number) + ": at frame " + std::to_string(frames));
    };
    const auto started = std::chrono::steady_clock::now();
    const bool processed = process_audio(*instance, *input, options.block_size, options.changes, output, error,
                                         options.real_time ? &pace : nullptr);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (!processed || !common::writeWavFile(path, output, error)) {
      run.report << "instance " << number << ": " << error << "\n";
      run.failed = true;
      return;
    }
    // Speed is audio seconds over wall seconds: 10 s of audio processed in 0.5 s prints 20 x real
    // time; a stopped run counts only its kept frames.
    const double seconds = input->sampleRate > 0 ? static_cast<double>(output.frameCount()) / input->sampleRate : 0.0;
    run.report << "instance " << number << ": " << output.frameCount() << " frames at " << input->sampleRate
               << " Hz in blocks of " << options.block_size << ", " << output.channels.size()
               << " channel(s) written to " << path << "; processed at "
               << (took.count() > 0 ? seconds / took.count() : 0.0) << " x real time\n";
    // What the plug-in told the host while it ran, and where it ended.
    if (!options.real_time)
      for (const automation_record& record : instance->automation()) run.report << automation_line(record) << "\n";
    run.report << "instance " << number << ": program " << instance->program() << " at the end\n";
  }
  // Only instance 0 saves the chunk, after its run, even when there was no input to process.
  if (!options.save_chunk.empty() && number == 0 && !write_bytes(options.save_chunk, instance->chunk())) {
    run.report << "instance " << number << ": cannot write " << options.save_chunk << "\n";
    run.failed = true;
    return;
  }
  // Each run writes only its own slot of a vector sized in advance, so threads never touch the
  // same element.
  keep[number] = std::move(instance);
}

// --hold: the open instances stay and standard input steers them, each
// command answered on one line, until "quit" or the end of the input.
void hold(const vst2_library& library, std::vector<std::unique_ptr<vst2_instance>>& open, std::istream& in,
          std::ostream& out) {
  out << "holding " << open.size() << " instance(s)" << std::endl;
  std::string line;
  // The end of standard input ends holding just as "quit" does.
  while (std::getline(in, line) && line != "quit") {
    if (line == "open") {
      auto instance = std::make_unique<vst2_instance>(library);
      if (!instance->opened()) {
        out << "refused" << std::endl;
        continue;
      }
      instance->set_program(0);  // the plug-in initialises on its first program call
      open.push_back(std::move(instance));
      // The new instance's number is its index in `open`, after those from the run.
      out << "opened " << open.size() - 1 << std::endl;
      continue;
    }
    std::size_t number = 0;
    // Closing resets the slot without removing it, so later numbers stay fixed; an already closed
    // or unknown number falls through to "unknown command".
    if (line.rfind("close ", 0) == 0 && parse_index(line.substr(6), number) && number < open.size() && open[number]) {
      open[number].reset();
      out << "closed " << number << std::endl;
      continue;
    }
    out << "unknown command '" << line << "'" << std::endl;
  }
}

// Waits until the file exists; false when the time passed first.
bool hold_until(const std::string& path) {
  // An empty path waits for nothing; otherwise it polls every 10 ms, and an error from exists
  // counts as the file being absent.
  if (path.empty()) return true;
  constexpr auto kLongest = std::chrono::seconds(120);
  const auto deadline = std::chrono::steady_clock::now() + kLongest;
  std::error_code ignored;
  while (!std::filesystem::exists(path, ignored)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

int run_vst2host(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::string error;
  // argv[0], the program's own name, is skipped.
  const auto options = parse_host_options(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    err << "vst2host: " << error << "\n" << kUsage;
    // Exit status 2 marks a bad command line, 1 any later failure.
    return 2;
  }
  common::WavAudio input;
  if (!options->input.empty() && !common::readWavFile(options->input, input, error)) {
    err << "vst2host: " << error << "\n";
    return 1;
  }
  vst2_library library(options->plugin);
  if (!library.loaded()) {
    err << "vst2host: " << library.error() << "\n";
    return 1;
  }
  const auto count = static_cast<std::size_t>(options->instances);
  std::vector<instance_run> runs(count);
  // Instances stay open until every one has run, so several live at once.
  std::vector<std::unique_ptr<vst2_instance>> open(count);
  const common::WavAudio* audio = options->input.empty() ? nullptr : &input;
  live_output live{out, {}};
  // Cleared so a flag set during an earlier call does not end this one at once.
  stop_requested.store(false);
  using handler = void (*)(int);
  // Only real-time and editor runs poll the flag, so other runs keep the previous handlers and
  // SIGINT ends them as before.
  const bool stoppable = options->real_time || options->editor;
  const handler previous_int = stoppable ? std::signal(SIGINT, request_stop) : SIG_DFL;
  const handler previous_term = stoppable ? std::signal(SIGTERM, request_stop) : SIG_DFL;
  // Stays true unless a wait for the hold file times out.
  std::atomic<bool> released{true};
  if (options->own_threads) {
    // Each thread keeps its instance until all have run and then closes it
    // itself: a thread that ended would leave what it owns (a plug-in's
    // thread-owned lock) abandoned.
    std::latch all_ran(static_cast<std::ptrdiff_t>(count));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i)
      threads.emplace_back([&, i] {
        run_instance(library, *options, audio, i, runs[i], open, live);
        // No thread closes its instance until every instance has run; then each waits for the hold
        // file on its own.
        all_ran.arrive_and_wait();
        // Any thread that times out marks the whole run as not released.
        if (!hold_until(options->hold_until)) released = false;
        open[i].reset();
      });
    for (auto& thread : threads) thread.join();
  } else {
    for (std::size_t i = 0; i < count; ++i) run_instance(library, *options, audio, i, runs[i], open, live);
    released = hold_until(options->hold_until);
  }
  if (stoppable) {
    std::signal(SIGINT, previous_int);
    std::signal(SIGTERM, previous_term);
  }
  // A hold-file timeout alone already makes the exit status 1.
  bool failed = !released;
  {
    // Open instances may still automate.
    std::lock_guard<std::mutex> guard(live.lock);
    if (!released) out << "nobody created " << options->hold_until << " in time\n";
    for (const auto& run : runs) {
      out << run.report.str();
      failed = failed || run.failed;
    }
    out.flush();
  }
  // Slots of instances that failed stay empty, so --hold starts with only the instances that ran.
  if (options->hold && !failed) hold(library, open, std::cin, out);
  // Closes every instance still open before the library is destroyed at return.
  open.clear();
  return failed ? 1 : 0;
}

}  // namespace yelt::vst2host
