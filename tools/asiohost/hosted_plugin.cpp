/*
 * Wraps a VST 2.x library and instance as a half_processor. open loads, checks and configures the
 * plug-in. prepare sizes float buffers for each channel and resumes the plug-in at the stream's
 * rate and block size. process converts the first two ASIO inputs into those buffers, calls
 * processReplacing and converts the results back. The buffers and their pointer arrays are made in
 * prepare, so process only reads and writes them.
 */
#include "tools/asiohost/hosted_plugin.h"

#include <algorithm>

#include "tools/asiohost/sample_conversion.h"

namespace asiohost {
namespace {

using yelt::vst2hosting::automation_record;
using yelt::vst2hosting::vst2_instance;
using yelt::vst2hosting::vst2_library;

// The ASIO channels the plug-in takes and gives.
constexpr std::size_t plugin_channels = 2;
// Channel counts a plug-in may claim; beyond them it is broken.
constexpr std::int32_t most_channels = 64;

}  // namespace

std::unique_ptr<hosted_plugin> hosted_plugin::open(const std::string& file, std::optional<std::int32_t> program,
                                                   std::ostream& out, std::string& error) {
  auto library = std::make_unique<vst2_library>(file);
  if (!library->loaded()) {
    error = "cannot load the plug-in " + file + ": " + library->error();
    return nullptr;
  }
  auto instance = std::make_unique<vst2_instance>(*library);
  if (!instance->opened()) {
    error = "the plug-in " + file + " refused to open";
    return nullptr;
  }
  const AEffect& effect = *instance->effect();
  // Refuses a plug-in with no replacing process, no output, or channel counts outside 0 to 64,
  // since prepare sizes its buffers from these counts.
  if (effect.processReplacing == nullptr || effect.numOutputs < 1 || effect.numInputs < 0 ||
      effect.numInputs > most_channels || effect.numOutputs > most_channels) {
    error = "the plug-in " + file + " cannot process audio";
    return nullptr;
  }
  // With numPrograms 8, for example, programs 0 to 7 pass and 8 is refused.
  if (program && (*program < 0 || *program >= effect.numPrograms)) {
    error = "the plug-in " + file + " has no program " + std::to_string(*program) + " (it has " +
            std::to_string(effect.numPrograms) + ")";
    return nullptr;
  }
  instance->set_process_level(kVstProcessLevelRealtime);
  // Said on the plug-in's thread as it comes; lines whole.
  auto lock = std::make_shared<std::mutex>();
  instance->set_automation_listener([&out, lock](const automation_record& record) {
    std::lock_guard<std::mutex> guard(*lock);
    out << "plug-in automation: parameter " << record.index << " = " << record.value << " at frame " << record.frame
        << std::endl;
  });
  if (program) instance->set_program(*program);
  return std::unique_ptr<hosted_plugin>(new hosted_plugin(std::move(library), std::move(instance)));
}

hosted_plugin::hosted_plugin(std::unique_ptr<vst2_library> library, std::unique_ptr<vst2_instance> instance)
    : library_(std::move(library)), instance_(std::move(instance)) {}

hosted_plugin::~hosted_plugin() {
  // The instance closes (suspended first) before its library goes.
  instance_.reset();
}

void hosted_plugin::prepare(double rate, std::int32_t size) {
  // A plug-in resumed by an earlier prepare is suspended before its rate and block size change.
  if (resumed_) instance_->suspend();
  const AEffect& effect = *instance_->effect();
  // A size of zero or less still gives one-frame buffers, so every channel pointer is valid.
  const auto frames = static_cast<std::size_t>(std::max(size, 1));
  in_.assign(static_cast<std::size_t>(effect.numInputs), std::vector<float>(frames));
  out_.assign(static_cast<std::size_t>(effect.numOutputs), std::vector<float>(frames));
  in_pointers_.clear();
  out_pointers_.clear();
  for (auto& channel : in_) in_pointers_.push_back(channel.data());
  for (auto& channel : out_) out_pointers_.push_back(channel.data());
  instance_->set_sample_rate(rate);
  instance_->set_block_size(size);
  instance_->resume();
  resumed_ = true;
}

void hosted_plugin::process(const std::vector<std::int32_t*>& inputs, const std::vector<std::int32_t*>& outputs,
                            std::int32_t frames) {
  const auto n = static_cast<std::size_t>(frames);
  // Returns without touching the outputs when the prepared buffers are shorter than frames; a
  // plug-in with no inputs is checked by its first output.
  if (in_.empty() ? out_.empty() || out_[0].size() < n : in_[0].size() < n) return;
  for (std::size_t c = 0; c < in_.size(); ++c) {
    // Plug-in inputs beyond the first two, or beyond the ASIO inputs given, are fed silence.
    if (c < plugin_channels && c < inputs.size()) {
      int32_to_float(inputs[c], in_[c].data(), n);
    } else {
      std::fill_n(in_[c].begin(), n, 0.0f);
    }
  }
  instance_->process_replacing(in_pointers_.data(), out_pointers_.data(), frames);
  for (std::size_t c = 0; c < outputs.size(); ++c) {
    // ASIO outputs beyond the first two, or beyond the plug-in's outputs, are zeroed.
    if (c < plugin_channels && c < out_.size()) {
      float_to_int32(out_[c].data(), outputs[c], n);
    } else {
      std::fill_n(outputs[c], n, 0);
    }
  }
}

}  // namespace asiohost
