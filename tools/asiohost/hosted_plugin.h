#pragma once
// A VST 2.x plug-in hosted on the test host's stream, as an ASIO host runs
// an insert effect: loaded and opened (its program chosen) before the
// stream, prepared at the stream's rate and buffer size before each start,
// and run on the buffer-switch thread: the first two ASIO inputs to float,
// processReplacing, its first two outputs back into the first two ASIO
// outputs (other outputs silent). It reports, as they come, the host
// parameters the plug-in automates.
//
// Threads: opened, prepared and closed on the host's thread; process on the
// buffer-switch thread takes no lock and allocates nothing (the buffers are
// made in prepare); automation is reported on the plug-in's thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/asiohost/asio_stream.h"
#include "tools/vst2hosting/vst2_instance.h"

namespace asiohost {

class hosted_plugin final : public half_processor {
 public:
  // Loads `file` and opens an instance on `program` (none: the plug-in's
  // own); null with `error` set when the file does not load, the plug-in
  // refuses to open, cannot process or has no such program. Automation
  // lines go to `out`.
  static std::unique_ptr<hosted_plugin> open(const std::string& file, std::optional<std::int32_t> program,
                                             std::ostream& out, std::string& error);
  ~hosted_plugin() override;

  void prepare(double rate, std::int32_t size) override;
  void process(const std::vector<std::int32_t*>& inputs, const std::vector<std::int32_t*>& outputs,
               std::int32_t frames) override;

  std::string name() { return instance_->effect_name(); }
  std::int32_t program() { return instance_->program(); }
  // The host parameters automated so far, in order.
  std::vector<yelt::vst2hosting::automation_record> automation() const { return instance_->automation(); }

 private:
  hosted_plugin(std::unique_ptr<yelt::vst2hosting::vst2_library> library,
                std::unique_ptr<yelt::vst2hosting::vst2_instance> instance);

  std::unique_ptr<yelt::vst2hosting::vst2_library> library_;
  std::unique_ptr<yelt::vst2hosting::vst2_instance> instance_;
  bool resumed_ = false;
  // One buffer per plug-in input and output, of the prepared size.
  std::vector<std::vector<float>> in_, out_;
  std::vector<float*> in_pointers_, out_pointers_;
};

}  // namespace asiohost
