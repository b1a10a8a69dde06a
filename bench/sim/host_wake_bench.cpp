// The machine host's two costs, measured in one run:
// - the wake of a waiter in a client process when the host sets the
//   client's event (the direct-stream flip: the host holds a reference to an
//   unnamed event of the client, as the kernel does), against the same wake
//   within one process. Each round is a set and a wake there and a set and
//   a wake back. Goal: median round at most 1.5 times the in-process one.
// - a request's round trip over the socket beside the same request made in
//   process (reported, no goal: the socket is what separate programs pay).
// Both are compared by real time. The output ends with the ratio and a last
// line "goals met" or "goals NOT met: ...".

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/goal_tally.h"
#include "platform/core/machine_root.h"
#include "platform/ks/ks_guid.h"
#include "platform/ks/pnp_manager.h"
#include "platform/objects/objects.h"
#include "platform/objects/shared_object.h"
#include "platform/user/port_channel.h"
#include "platform/user/socket_port.h"
#include "sim/host/port_server.h"
#include "tests/platform/ks/test_driver.h"

namespace {

namespace obj = platform::objects;
using clock_type = std::chrono::steady_clock;

constexpr const char* reply_name = "host-wake-bench-reply";
constexpr std::uint32_t wait_limit_ms = 5000;

std::map<std::string, std::vector<double>> round_times;  // seconds, by benchmark

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The client's side of a round: wait for its event, set the reply; ends
// when no round comes for a while or stop is set.
void answer_rounds(obj::shared_object& wake, obj::shared_object& reply, const std::atomic<bool>* stop = nullptr) {
  obj::shared_object* waited = &wake;
  for (;;) {
    if (obj::shared_object::wait_any(std::span<obj::shared_object* const>(&waited, 1),
                                     platform::the_clock().deadline_after_ms(wait_limit_ms)) != platform::wait_signalled_0)
      return;
    if (stop != nullptr && stop->load()) return;
    reply.set_event();
  }
}

// A shared object for a handle of the current process (it stays open).
std::shared_ptr<obj::shared_object> object_of(platform::handle h) {
  return platform::current_process().handles().get_as<obj::shared_object>(h);
}

struct client_process {
  pid_t pid = -1;
  std::uint32_t index = 0;
  std::uint32_t serial = 0;
};

// Forked before any thread exists: makes its unnamed event, tells its
// identity, and answers rounds until no round comes for a while.
client_process start_client() {
  int identity[2];
  if (pipe(identity) != 0) return {};
  client_process client;
  client.pid = fork();
  if (client.pid == 0) {
    platform::handle wake = 0;
    platform::handle reply = 0;
    if (obj::create_event("", obj::event_reset::automatic, false, wake) != 0 ||
        obj::create_event(reply_name, obj::event_reset::automatic, false, reply) != 0)
      _exit(2);
    auto wake_object = object_of(wake);
    const std::uint32_t words[2] = {wake_object->index(), wake_object->serial()};
    if (write(identity[1], words, sizeof words) != sizeof words) _exit(3);
    answer_rounds(*wake_object, *object_of(reply));
    _exit(0);
  }
  std::uint32_t words[2] = {};
  if (read(identity[0], words, sizeof words) != sizeof words) client.pid = -1;
  client.index = words[0];
  client.serial = words[1];
  close(identity[0]);
  close(identity[1]);
  return client;
}

client_process the_client;

void run_rounds(benchmark::State& state, const char* key, obj::shared_object& wake, obj::shared_object& reply) {
  obj::shared_object* waited = &reply;
  std::vector<double>& times = round_times[key];
  for (auto _ : state) {
    const auto start = clock_type::now();
    wake.set_event();
    const auto result = obj::shared_object::wait_any(std::span<obj::shared_object* const>(&waited, 1),
                                                     platform::the_clock().deadline_after_ms(wait_limit_ms));
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    if (result != platform::wait_signalled_0) {
      state.SkipWithError("the waiter did not answer");
      return;
    }
    state.SetIterationTime(seconds);
    times.push_back(seconds);
  }
}

void BM_WakeInProcess(benchmark::State& state) {
  platform::handle wake = 0;
  platform::handle reply = 0;
  obj::create_event("", obj::event_reset::automatic, false, wake);
  obj::create_event("", obj::event_reset::automatic, false, reply);
  auto wake_object = object_of(wake);
  auto reply_object = object_of(reply);
  std::atomic<bool> stop{false};
  std::thread waiter([&] { answer_rounds(*wake_object, *reply_object, &stop); });
  run_rounds(state, "wake in process", *wake_object, *reply_object);
  stop.store(true);
  wake_object->set_event();
  waiter.join();
  platform::close_handle(wake);
  platform::close_handle(reply);
}
BENCHMARK(BM_WakeInProcess)->UseManualTime()->Iterations(2000);

void BM_WakeInClientProcess(benchmark::State& state) {
  std::shared_ptr<obj::shared_object> wake;
  if (the_client.pid <= 0 ||
      obj::reference_held_event(the_client.index, the_client.serial, the_client.pid, wake) != 0) {
    state.SkipWithError("no client process");
    return;
  }
  platform::handle reply = 0;
  if (obj::open_event(reply_name, reply) != 0) {
    state.SkipWithError("no reply event");
    return;
  }
  run_rounds(state, "wake in a client process", *wake, *object_of(reply));
  platform::close_handle(reply);
}
BENCHMARK(BM_WakeInClientProcess)->UseManualTime()->Iterations(2000);

// ---- Request round trips

struct hosted_machine {
  hosted_machine() {
    machine = std::make_unique<ks::pnp_manager>(ks::ks_worker::mode::threaded);
    machine->load_driver(ks_test::service_name, ks_test::driver_entry);
    machine->plug(ks_test::test_device());
    const auto root = platform::machine_root();
    std::filesystem::create_directories(user::host_folder(root));
    server = std::make_unique<sim::host::port_server>(user::listen_unix_socket(user::host_socket_path(root)),
                                                      *machine);
    server->start();
    client = std::make_unique<user::socket_port>(user::host_socket_path(root));
    path = machine->devices().front().interfaces.front().path;
  }
  std::unique_ptr<ks::pnp_manager> machine;
  std::unique_ptr<sim::host::port_server> server;
  std::unique_ptr<user::socket_port> client;
  std::string path;
};

hosted_machine& hosted() {
  static hosted_machine machine;
  return machine;
}

void round_trips(benchmark::State& state, const char* key, user::device_port& port) {
  user::kernel_file file = 0;
  if (port.open(1, hosted().path, &file) != 0) {
    state.SkipWithError("cannot open the filter");
    return;
  }
  const ks_test::echo_property echo{{ks_test::test_property_set, ks_test::echo_status_item, ks::property_type_get},
                                    0, 8};
  const std::vector<std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(&echo),
                                        reinterpret_cast<const std::uint8_t*>(&echo) + sizeof echo);
  std::vector<double>& times = round_times[key];
  for (auto _ : state) {
    std::vector<std::uint8_t> output(8);
    std::uint32_t information = 0;
    const auto start = clock_type::now();
    const auto status = port.io_control(file, ks::ioctl_ks_property, input, output, &information);
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    if (status != 0) {
      state.SkipWithError("the request failed");
      break;
    }
    state.SetIterationTime(seconds);
    times.push_back(seconds);
  }
  port.close(file);
}

void BM_RequestInProcess(benchmark::State& state) { round_trips(state, "request in process", *hosted().machine); }
BENCHMARK(BM_RequestInProcess)->UseManualTime()->Iterations(2000);

void BM_RequestOverSocket(benchmark::State& state) { round_trips(state, "request over the socket", *hosted().client); }
BENCHMARK(BM_RequestOverSocket)->UseManualTime()->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/yelt-host-wake-bench-XXXXXX";
  const std::filesystem::path root = mkdtemp(pattern);
  platform::set_up_machine(root);
  setenv(platform::machine_root_variable, root.c_str(), 1);
  the_client = start_client();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  bench_support::goal_tally tally;
  const double in_process = median(round_times["wake in process"]);
  const double client = median(round_times["wake in a client process"]);
  const double request_local = median(round_times["request in process"]);
  const double request_socket = median(round_times["request over the socket"]);
  if (in_process > 0 && client > 0) {
    const double ratio = client / in_process;
    std::printf("wake round in a client process / in one process (median): %.2f (goal <= 1.5; %.1f us vs %.1f us)\n",
                ratio, client * 1e6, in_process * 1e6);
    tally.measured("client-process wake <= 1.5 x in-process wake", ratio <= 1.5);
  } else {
    tally.miss("the wake rounds were not measured");
  }
  if (request_local > 0 && request_socket > 0)
    std::printf("request round trip over the socket: %.1f us; in process: %.1f us (%.1f x)\n", request_socket * 1e6,
                request_local * 1e6, request_socket / request_local);
  tally.print_last_line();

  if (the_client.pid > 0) {
    kill(the_client.pid, SIGKILL);
    waitpid(the_client.pid, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
