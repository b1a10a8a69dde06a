// The ASIO road's soak in real time, as a user runs it: on a fresh machine
// with the driver package installed and registered, machinehost serves a
// looped-back M9v at 48000 Hz, and asiohost, a separate program, streams a
// frame counter through the registered driver at the smallest buffer the
// driver offers, for 10 minutes (--seconds S to shorten). asiohost's floor
// runs in the same run: bare threads of the buffer thread's scheduling, one
// pinned to each CPU, waking to absolute deadlines at the same period,
// counting the periods the floor of the CPU the buffer thread was on woke
// later than one half buffer.
//
// Goals:
// - drop-outs of the road (the periods it failed to deliver in, each once
//   however many of the host's checks it tripped, as the floor counts a
//   missed period once; reset requests, each a restart of the stream) at
//   most the floor's missed periods, and none when the floor missed none;
// - the round trip constant, and equal to the reported input plus output
//   latency down to the device's extra input and output latency (margins
//   inside the reported figures; never above them);
// - the counter came back whole (no garbled sample, the inputs agreeing).
// Reported: machinehost's bus (frames it served late, its worst lateness)
// and the kernel's transfer counters, so that a drop-out can be put on the
// bus or beyond it; both programs' CPU time per second of audio, from
// /proc/<pid>/stat between the first start and the end of the stream, over
// the real time between.
// The output ends with a last line "goals met" or "goals NOT met: ...".

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/goal_tally.h"
#include "platform/core/machine_root.h"
#include "tests/support/probe_process.h"

namespace {

namespace fs = std::filesystem;
using yelt::test::probe_process;
using steady = std::chrono::steady_clock;

constexpr double rate = 48000.0;
constexpr double default_seconds = 600.0;
// The device's extra input and output latency, each rate x 15 / 10000
// frames: margins inside the latencies the driver reports.
constexpr long extra_latency = static_cast<long>(rate) * 15 / 10000;

double soak_seconds = default_seconds;

// What asiohost printed, and what the soak read of both programs.
struct soak_run {
  std::string failure;  // set-up failed: what
  std::vector<std::string> lines;
  std::vector<std::string> machine_stats;  // machinehost control stats, after the stream
  double machinehost_cpu = -1, asiohost_cpu = -1;  // seconds during the stream
  double stream_seconds = 0;                         // real time they were measured over
};
soak_run the_run;

// The text after the first line that starts with `prefix`; empty when none.
std::string after(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
  return {};
}

// CPU seconds (user and system) a process has used, from /proc/<pid>/stat
// (also of one that exited and is not yet reaped); -1 when unreadable.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(text.substr(name_end + 2));
  // From the state (field 3) to stime (field 15).
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 13 && fields >> field; ++i) {
  }
  if (!(fields >> utime >> stime)) return -1;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Whether the child has exited; it is not reaped, so its CPU time stays
// readable.
bool exited(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits until the child has exited, without reaping it; false when it did
// not exit in `seconds`.
bool wait_exit_unreaped(pid_t pid, int seconds) {
  const auto end = steady::now() + std::chrono::seconds(seconds);
  while (steady::now() < end) {
    if (exited(pid)) return true;
    usleep(20000);
  }
  return false;
}

// A line from the program that starts with one of `prefixes`, reading and
// keeping every line until then; empty when none came in `seconds`.
std::string read_until(probe_process& program, const std::vector<std::string>& prefixes, double seconds,
                       std::vector<std::string>& kept) {
  const auto end = steady::now() + std::chrono::duration<double>(seconds);
  while (steady::now() < end) {
    std::string line = program.read_line();
    if (line.empty() && exited(program.pid())) return {};
    if (line.empty()) continue;
    kept.push_back(line);
    for (const auto& prefix : prefixes)
      if (line.rfind(prefix, 0) == 0) return line;
  }
  return {};
}

// Runs a program to its end; its exit code, -1 when it did not end in 60 s.
int run_to_end(const std::string& program, const std::vector<std::string>& args) {
  probe_process run(program, args);
  if (!wait_exit_unreaped(run.pid(), 60)) return -1;
  return run.signal_and_wait(0);
}

// A fresh machine with the driver package installed as an installer
// leaves it: the kernel driver in the drivers folder, the device API
// library and the ASIO driver registered in the system folder.
std::string prepare_machine(const fs::path& root) {
  if (run_to_end(MACHINE_TOOL, {"init", root.string()}) != 0) return "machine init failed";
  setenv(platform::machine_root_variable, root.c_str(), 1);
  const fs::path system = platform::system_folder();
  std::error_code error;
  fs::copy_file(DRIVER_MODULE, system / "drivers" / "ylm9p3au.so", fs::copy_options::overwrite_existing, error);
  if (!error) fs::copy_file(YLM9P3AP_PATH, system / "ylm9p3ap.so", fs::copy_options::overwrite_existing, error);
  if (!error) fs::copy_file(YLM9P3ASO_PATH, system / "ylm9p3aso.so", fs::copy_options::overwrite_existing, error);
  if (error) return "cannot install the driver package: " + error.message();
  if (run_to_end(REGSVR32, {"/s", "ylm9p3aso.dll"}) != 0) return "the ASIO driver could not be registered";
  return {};
}

// The whole soak; fills the_run.
void soak(const fs::path& root) {
  soak_run& run = the_run;
  run.failure = prepare_machine(root);
  if (!run.failure.empty()) return;
  probe_process host(MACHINEHOST, {"--root", root.string(), "--attach",
                                   "m9v,input=loopback,param=disable_rukrnlap:1,param=def_sr:48000"});
  std::vector<std::string> host_lines;
  if (read_until(host, {"serving "}, 60, host_lines).empty()) {
    run.failure = "machinehost did not start";
    return;
  }
  char seconds_text[32];
  std::snprintf(seconds_text, sizeof seconds_text, "%g", soak_seconds);
  probe_process asio(ASIOHOST, {"--stream", "--rate", "48000", "--size", "smallest", "--seconds", seconds_text,
                                "--play", "counter"});
  if (read_until(asio, {"streaming at ", "PASSED", "FAILED"}, 120, run.lines).rfind("streaming at ", 0) != 0) {
    run.failure = "asiohost did not stream";
    host.signal_and_wait(SIGTERM);
    return;
  }
  const double host_start = cpu_seconds(host.pid()), asio_start = cpu_seconds(asio.pid());
  const auto start = steady::now();
  const bool ended = !read_until(asio, {"PASSED", "FAILED"}, soak_seconds + 180, run.lines).empty() &&
                     wait_exit_unreaped(asio.pid(), 60);
  if (ended) {
    const double host_end = cpu_seconds(host.pid()), asio_end = cpu_seconds(asio.pid());
    run.stream_seconds = std::chrono::duration<double>(steady::now() - start).count();
    if (host_start >= 0 && host_end >= 0) run.machinehost_cpu = host_end - host_start;
    if (asio_start >= 0 && asio_end >= 0) run.asiohost_cpu = asio_end - asio_start;
  } else {
    run.failure = "asiohost gave no verdict";
  }
  asio.signal_and_wait(ended ? 0 : SIGKILL);
  run.machine_stats = yelt::test::machinehost_control(MACHINEHOST, root.string(), {"stats"});
  host.signal_and_wait(SIGTERM);
}

// The figures of asiohost's lines.
struct road_figures {
  long frames = -1;  // buffer size
  long input_latency = -1, output_latency = -1;
  long switches = -1;
  long breaks = -1, late = -1, missing = -1, repeated = -1, round_trip_changes = -1;
  long fault_periods = -1;  // periods the road failed in, each once
  long reset_requests = -1;
  long round_trip = -1;
  long floor_missed = -1, floor_wakes = -1;
  bool floor_same_scheduling = false;
  std::string scheduling;  // the buffer thread's
  bool counter_whole = false;  // came back, no garbled sample, the inputs agreeing
  std::string verdict;         // asiohost's last line
};

road_figures read_figures(const std::vector<std::string>& lines) {
  road_figures f;
  std::sscanf(after(lines, "streaming at ").c_str(), "%*d Hz, %ld frames", &f.frames);
  std::sscanf(after(lines, "latencies reported: ").c_str(), "input %ld, output %ld", &f.input_latency,
              &f.output_latency);
  std::sscanf(after(lines, "buffer switches: ").c_str(), "%ld", &f.switches);
  std::sscanf(after(lines, "reset requests: ").c_str(), "%ld", &f.reset_requests);
  std::sscanf(after(lines, "real-time faults: ").c_str(),
              "%ld drop-outs, %ld late halves, %ld missing halves, %ld repeated halves, %ld round-trip changes; "
              "periods in which the road failed: %ld",
              &f.breaks, &f.late, &f.missing, &f.repeated, &f.round_trip_changes, &f.fault_periods);
  const std::string loop = after(lines, "looped frame counter: ");
  if (const auto at = loop.find("; round trip "); at != std::string::npos)
    std::sscanf(loop.c_str() + at, "; round trip %ld frames", &f.round_trip);
  const std::string floor = after(lines, "floor thread missed periods: ");
  std::sscanf(floor.c_str(), "%ld of %ld", &f.floor_missed, &f.floor_wakes);
  f.scheduling = after(lines, "buffer thread scheduling: ");
  f.floor_same_scheduling = floor.find("of the same scheduling and period") != std::string::npos;
  f.verdict = lines.empty() ? std::string() : lines.back();
  // asiohost fails on anything else before its real-time figures.
  f.counter_whole = f.round_trip >= 0 && (f.verdict == "PASSED" || f.verdict.rfind("FAILED: real time:", 0) == 0);
  return f;
}

void AsioSoak(benchmark::State& state) {
  for (auto _ : state) {
    char pattern[] = "/tmp/yelt-asio-soak-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
      state.SkipWithError("cannot make a machine folder");
      return;
    }
    soak(made);
    std::error_code ignored;
    fs::remove_all(made, ignored);
    if (!the_run.failure.empty()) {
      state.SkipWithError(the_run.failure.c_str());
      return;
    }
    const road_figures f = read_figures(the_run.lines);
    const double streamed = the_run.stream_seconds;
    state.SetIterationTime(streamed);
    // The audio the host was called for: short of the streamed time by the drop-outs.
    if (f.switches > 0 && f.frames > 0)
      state.counters["switched_s"] = static_cast<double>(f.switches * f.frames) / rate;
    state.counters["dropouts"] = static_cast<double>(f.fault_periods + f.reset_requests);
    state.counters["floor_missed"] = static_cast<double>(f.floor_missed);
    state.counters["round_trip"] = static_cast<double>(f.round_trip);
    state.counters["reported"] = static_cast<double>(f.input_latency + f.output_latency);
    if (streamed > 0 && the_run.machinehost_cpu >= 0)
      state.counters["machinehost_cpu"] = the_run.machinehost_cpu / streamed;
    if (streamed > 0 && the_run.asiohost_cpu >= 0) state.counters["asiohost_cpu"] = the_run.asiohost_cpu / streamed;
  }
}
BENCHMARK(AsioSoak)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Takes --seconds S from the command line; false on a bad value.
bool take_seconds(int& argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") != 0) continue;
    if (i + 1 >= argc) return false;
    char* end = nullptr;
    soak_seconds = std::strtod(argv[i + 1], &end);
    if (end == argv[i + 1] || *end != 0 || !(soak_seconds > 0) || soak_seconds > 3600) return false;
    for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    return true;
  }
  return true;
}

void judge(const road_figures& f, bench_support::goal_tally& goals) {
  // As the floor counts a missed period once: one per period the road
  // failed in, whichever checks it tripped.
  const long dropouts = f.fault_periods + f.reset_requests;
  std::printf("\nthe road: %ld drop-outs (%ld periods it failed to deliver in, %ld reset requests; of the checks: %ld "
              "breaks of the looped counter, %ld late, %ld missing and %ld repeated halves) in %ld buffer switches of "
              "%ld frames\n",
              dropouts, f.fault_periods, f.reset_requests, f.breaks, f.late, f.missing, f.repeated, f.switches,
              f.frames);
  std::printf("the floor: missed %ld of %ld periods (woke later than one half buffer) at %s%s\n", f.floor_missed,
              f.floor_wakes, f.scheduling.c_str(),
              f.floor_same_scheduling ? ", the buffer thread's scheduling" : "; it did not get the buffer thread's");
  const long reported = f.input_latency + f.output_latency;
  std::printf("round trip: %ld frames, %ld changes; reported %ld (input %ld + output %ld), allowed %ld to %ld\n",
              f.round_trip, f.round_trip_changes, reported, f.input_latency, f.output_latency,
              reported - 2 * extra_latency, reported);
  // The stream runs in real time: a second of it is a second of audio,
  // whether or not every half reached the host.
  const double streamed = the_run.stream_seconds;
  if (streamed > 0 && the_run.machinehost_cpu >= 0 && the_run.asiohost_cpu >= 0) {
    std::printf("CPU time per second of audio: machinehost %.1f ms, asiohost %.1f ms (over %.0f s streamed)\n",
                the_run.machinehost_cpu * 1000 / streamed, the_run.asiohost_cpu * 1000 / streamed, streamed);
  } else {
    goals.miss("CPU time not measured");
  }
  for (const auto& line : the_run.machine_stats) std::printf("machinehost: %s\n", line.c_str());
  std::printf("asiohost's own verdict: %s\n", f.verdict.c_str());

  if (f.frames != 48) goals.miss("the smallest buffer was not 48 frames (" + std::to_string(f.frames) + ")");
  // The road's goals stand on the buffer switches it counted.
  const double counted = static_cast<double>(f.switches);
  goals.measured_over("the looped counter came back whole", counted, f.counter_whole);
  if (!f.floor_same_scheduling || f.floor_missed < 0 || f.fault_periods < 0 || f.reset_requests < 0) {
    goals.miss("drop-outs against the floor: no floor of the buffer thread's scheduling");
  } else if (f.floor_missed == 0) {
    goals.measured_over("no drop-out where the floor missed no period (" + std::to_string(dropouts) + " drop-outs)",
                        counted, dropouts == 0);
  } else {
    goals.measured_over("drop-outs <= the floor's missed periods (" + std::to_string(dropouts) + " > " +
                            std::to_string(f.floor_missed) + ")",
                        counted, dropouts <= f.floor_missed);
  }
  if (f.round_trip < 0 || f.input_latency < 0) {
    goals.miss("no round trip measured");
  } else {
    goals.measured_over("round trip constant (" + std::to_string(f.round_trip_changes) + " changes)", counted,
                        f.round_trip_changes == 0);
    goals.measured_over("round trip within the reported latencies (" + std::to_string(f.round_trip) + " against " +
                            std::to_string(reported) + ")",
                        counted, f.round_trip <= reported && f.round_trip >= reported - 2 * extra_latency);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!take_seconds(argc, argv)) {
    std::fprintf(stderr, "usage: ruasio_asio_soak [--seconds S] [benchmark options]\n");
    return 2;
  }
  std::printf("the ASIO road's soak: %g s in real time at the smallest buffer at 48000 Hz, a looped M9v\n",
              soak_seconds);
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  bench_support::goal_tally goals;
  if (!the_run.failure.empty()) {
    std::printf("\nthe soak did not run: %s\n", the_run.failure.c_str());
    goals.miss("the soak ran (" + the_run.failure + ")");
  } else if (the_run.lines.empty()) {
    goals.miss("the soak ran (AsioSoak not selected)");
  } else {
    // A start line comes again after each reset request: said once, counted.
    std::printf("\nasiohost:\n");
    const auto& lines = the_run.lines;
    for (std::size_t i = 0, same = 1; i < lines.size(); i += same) {
      for (same = 1; i + same < lines.size() && lines[i + same] == lines[i];) ++same;
      if (same == 1) std::printf("  %s\n", lines[i].c_str());
      else std::printf("  %s (%zu times)\n", lines[i].c_str(), same);
    }
    judge(read_figures(the_run.lines), goals);
  }
  goals.print_last_line();
  return 0;
}
