// machinehost [--root DIR] [--attach SPEC]...: hosts the kernel side of a
// simulated machine until SIGTERM or SIGINT, which remove its devices as a
// surprise removal; exits 0.
// machinehost control [--root DIR] COMMAND...: sends a command to the
// root's running host and prints its answer.

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/core/machine_root.h"
#include "platform/user/port_channel.h"
#include "platform/user/socket_port.h"
#include "sim/host/host_options.h"
#include "sim/host/machine_host.h"

namespace {

constexpr const char* usage =
    "usage: machinehost [--root DIR] [--attach m9v|p34e[,OPTION...]]...\n"
    "       machinehost control [--root DIR] attach SPEC | detach N | input N SOURCE | script N FILE |\n"
    "                           fault N stall|nak|error ENDPOINT [COUNT|always] | clear-faults N | state N |\n"
    "                           received N | packets N | list | stats | floor FROM_NS TO_NS\n";

// Names the root for this process and everything it loads.
std::filesystem::path use_root(const std::filesystem::path& root) {
  if (!root.empty()) setenv(platform::machine_root_variable, std::filesystem::absolute(root).c_str(), 1);
  return platform::machine_root();
}

int control(std::vector<std::string> args) {
  std::filesystem::path root;
  if (args.size() >= 2 && args[0] == "--root") {
    root = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  root = use_root(root);
  platform::require_machine("machinehost");
  std::string command;
  for (const std::string& word : args) command += (command.empty() ? "" : " ") + word;
  user::socket_port port(user::host_socket_path(root));
  std::uint32_t status = 0;
  const auto answer = port.control(command, &status);
  if (!answer) {
    std::cerr << "machinehost: no machine host serves " << root.string() << "\n";
    return 2;
  }
  if (status != common::status_success) {
    std::cerr << "machinehost: " << *answer << "\n";
    return 1;
  }
  std::cout << *answer << (answer->empty() || answer->back() == '\n' ? "" : "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "control") return control({args.begin() + 1, args.end()});
  std::string error;
  const auto options = sim::host::parse_host_options(args, error);
  if (!options) {
    std::cerr << "machinehost: " << error << "\n" << usage;
    return 2;
  }
  const std::filesystem::path root = use_root(options->root);
  platform::require_machine("machinehost");

  // Signals are taken by sigwait below; every thread made later inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto host = sim::host::machine_host::start(root, error);
  if (!host) {
    std::cerr << "machinehost: " << error << "\n";
    return 2;
  }
  for (const auto& spec : options->attach) {
    const auto [status, text] = host->attach(spec);
    if (status != common::status_success) {
      std::cerr << "machinehost: " << text << "\n";
      return 2;
    }
    std::cout << text << "\n";
  }
  std::cout << "serving " << root.string() << std::endl;
  int received = 0;
  sigwait(&stop_signals, &received);
  host->stop();
  host.reset();
  return 0;
}
