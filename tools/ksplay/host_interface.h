#pragma once
// The interface side of the first device that the root's machine host
// serves, reached through the host's control command: scripts go to the
// host as files it reads, what the interface received and shows comes back
// as the host's "packets" and "state" answers.
// Threads: one; each call is one round trip on the control connection.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/user/socket_port.h"
#include "tools/ksplay/interface_side.h"

namespace ksplay {

class host_interface final : public interface_side {
 public:
  explicit host_interface(const std::filesystem::path& root);

  // Finds the host's first device and waits (in real time, at most 20 s)
  // until Plug and Play has published the filters named; an empty answer,
  // or what failed.
  std::string find_device(const std::vector<const char*>& filters);

  std::string run_script(const std::string& text) override;
  std::optional<std::vector<std::uint8_t>> received_packets() override;
  std::optional<interface_report> report() override;

 private:
  // The answer's text when the host answered with success.
  std::optional<std::string> ask(const std::string& command, std::string* failure = nullptr);

  user::socket_port port_;
  std::string device_;  // the host's number of the device
};

// The state answer's fields; nothing when one is missing.
std::optional<interface_report> parse_state_answer(const std::string& answer);
// The bytes of a packets answer ("packets N XX XX ..."); nothing when it is not one.
std::optional<std::vector<std::uint8_t>> parse_packets_answer(const std::string& answer);

}  // namespace ksplay
