// What an open editor costs while nothing happens, against the floor of the
// same work: vst2host holds the plug-in's editor open (processing stopped)
// and, at the same time, a second vst2host holds the editor of a plug-in of
// nothing built on the same JUCE wrapper (idle_floor_plugin.cpp: one flat
// grey of the full layout's size). Both CPU times, all threads, are read
// over the same 10 s; what the editor costs above its floor is counted in
// full paints of the same editor (944 x 672, made here and painted whole
// into an image in the same run, its cost the painting thread's CPU time).
// Goal: above the floor, the idle editor costs at most 10 full paints per
// second (the median of repeated runs, each printed); a core's share of both
// is reported. The floor carries the host's 20 ms idle calls, JUCE's message
// loop and its window's refresh timer, which every JUCE editor in this host
// pays and ours cannot avoid. Also reported: what the editor's own running
// timers cost per second when each is called at its period with nothing to
// show; where vst2host's time goes, thread by thread; and a bare thread
// waking every 20 ms, as the host must to call the editor idle. The idle editor is measured again on a machine with
// the whole package installed and factory program 4 shown (floor, amplifier
// and cabinet panels, each section with its drawing thread), and on that
// machine with the patch page, the catalog page and the assigner page shown
// in turn (its tab clicked through the window driver, the page seen by its
// probe pixel), each against a floor measured beside it.
// Needs a display (scripts/with-display) for vst2host's windows.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/support/counter_reporter.h"
#include "bench/support/goal_tally.h"
#include "plugin/core/processor/DspMain.h"
#include "plugin/editor/GuiMainFactory.h"
#include "tests/support/installed_package.h"
#include "tests/support/piped_program.h"
#include "tests/support/window_driver.h"
#include "tests/support/window_manager_ready.h"

namespace {

constexpr double kGoalPaintsPerSecond = 10.0;
constexpr auto kIdleSpan = std::chrono::seconds(10);

// A machine-less user of its own: the plug-in loads, passes sound through
// and opens its editor.
std::filesystem::path scratch() {
  static const std::filesystem::path folder = [] {
    char pattern[] = "/tmp/yelt-editor-idle-XXXXXX";
    return std::filesystem::path(mkdtemp(pattern));
  }();
  return folder;
}

// Name and CPU time in nanoseconds of every thread of the process, by id.
struct ThreadTime {
  std::string name;
  double ns = 0;
};
std::map<std::string, ThreadTime> threadTimes(pid_t pid) {
  std::map<std::string, ThreadTime> times;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream comm(task.path() / "comm"), schedstat(task.path() / "schedstat");
    ThreadTime time;
    if (std::getline(comm, time.name) && schedstat >> time.ns) times[task.path().filename().string()] = time;
  }
  return times;
}

// The CPU time of every thread of a process over a span, in seconds: each
// thread's time to the nanosecond, a thread made during the span counted from
// 0. None (the figure unknown) when a thread ended during the span, its time
// gone with it.
std::optional<double> spanSeconds(const std::map<std::string, ThreadTime>& start,
                                  const std::map<std::string, ThreadTime>& end) {
  if (start.empty() || end.empty()) return std::nullopt;
  for (const auto& [id, time] : start)
    if (!end.count(id)) return std::nullopt;
  double ns = 0;
  for (const auto& [id, time] : end) {
    const auto before = start.find(id);
    ns += time.ns - (before == start.end() ? 0.0 : before->second.ns);
  }
  return ns * 1e-9;
}

// vst2host's threads over the idle span, in shares of a core, for the report:
// the editor's and its floor's.
using ThreadShares = std::vector<std::pair<std::string, double>>;
ThreadShares idleThreads, floorThreads;

ThreadShares threadShares(const std::map<std::string, ThreadTime>& start, const std::map<std::string, ThreadTime>& end,
                          double wallSeconds) {
  ThreadShares shares;
  for (const auto& [id, time] : end)
    if (const auto before = start.find(id); before != start.end())
      shares.emplace_back(time.name + " (" + id + ")", (time.ns - before->second.ns) * 1e-9 / wallSeconds);
  return shares;
}

// This thread's CPU time in nanoseconds.
double threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The editor made here, once, for the paint and the timers.
struct EditorHere {
  EditorHere() {
    GuiMainFactory::install();
    editor.reset(processor.createEditorIfNeeded());
  }
  DspMain processor;
  std::unique_ptr<juce::AudioProcessorEditor> editor;
};
std::unique_ptr<EditorHere> editorHere;

// The editor, made at the first call; null (the benchmark skipped) when the
// processor made none.
juce::AudioProcessorEditor* madeEditor(benchmark::State& state) {
  if (!editorHere) editorHere = std::make_unique<EditorHere>();
  if (!editorHere->editor) state.SkipWithError("the processor made no editor");
  return editorHere->editor.get();
}

void FullPaint(benchmark::State& state) {
  juce::AudioProcessorEditor* const editor = madeEditor(state);
  if (!editor) return;
  juce::Image image(juce::Image::RGB, editor->getWidth(), editor->getHeight(), false);
  std::chrono::steady_clock::duration wall{};
  double cpuNs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuNs();
    juce::Graphics g(image);
    editor->paintEntireComponent(g, true);
    benchmark::DoNotOptimize(image.getPixelAt(1, 1));
    cpuNs += threadCpuNs() - cpuStart;
    wall += std::chrono::steady_clock::now() - start;
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["width"] = editor->getWidth();
  state.counters["height"] = editor->getHeight();
  state.counters["paint_ns"] = cpuNs / iterations;
  state.counters["paint_wall_ns"] = std::chrono::duration<double, std::nano>(wall).count() / iterations;
}

void collectTimers(juce::Component& component, std::vector<juce::Timer*>& timers) {
  if (auto* timer = dynamic_cast<juce::Timer*>(&component); timer && timer->isTimerRunning()) timers.push_back(timer);
  for (auto* child : component.getChildren()) collectTimers(*child, timers);
}

// Every timer the idle editor runs, each called as often as its period
// asks for one second: the CPU time that takes.
void EditorTimers(benchmark::State& state) {
  juce::AudioProcessorEditor* const editor = madeEditor(state);
  if (!editor) return;
  std::vector<juce::Timer*> timers;
  collectTimers(*editor, timers);
  double cpuNs = 0;
  for (auto _ : state) {
    const double cpuStart = threadCpuNs();
    for (auto* timer : timers)
      for (int call = 0; call < 1000 / std::max(1, timer->getTimerInterval()); ++call) timer->timerCallback();
    cpuNs += threadCpuNs() - cpuStart;
  }
  state.counters["timers"] = static_cast<double>(timers.size());
  state.counters["second_ns"] = cpuNs / static_cast<double>(state.iterations());
}

// vst2host with an editor open, started and waited for; null (the
// benchmark skipped with the reason) when no editor opened. `window` gets
// the editor window's id.
std::unique_ptr<yelt::test::piped_program> openHost(benchmark::State& state, const std::vector<std::string>& arguments,
                                                    const std::vector<std::string>& environment, unsigned long& window) {
  auto host = std::make_unique<yelt::test::piped_program>(arguments, environment);
  const auto opened =
      host->started() ? host->wait_for_line("editor window 0x", std::chrono::seconds(60)) : std::nullopt;
  if (!opened) {
    state.SkipWithError(("vst2host opened no editor: " + host->output()).c_str());
    return nullptr;
  }
  window = yelt::test::window_id_in(*opened).value_or(0);
  return host;
}

// Ends a host with "quit"; false when it did not end cleanly.
bool quit(yelt::test::piped_program& host) {
  host.send_line("quit");
  return host.wait_for_exit() == 0;
}

// vst2host with the editor open and nothing happening, and beside it the
// floor (the plug-in of nothing in a second vst2host), over the same idle
// span: their CPU shares (and each of the editor's threads, for the
// report). `show`, given the editor's window, brings up what is to be
// measured; false when it did not. The floor starts once that is shown, so
// its window cannot take the clicks.
void measureIdle(benchmark::State& state, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment,
                 const std::function<bool(unsigned long)>& show = [](unsigned long) { return true; }) {
  for (auto _ : state) {
    unsigned long window = 0, floorWindow = 0;
    const auto host = openHost(state, arguments, environment, window);
    if (!host) return;
    if (!show(window)) {
      static_cast<void>(quit(*host));
      state.SkipWithError("the page was not shown");
      return;
    }
    const auto floor = openHost(state, {VST2HOST_PATH, IDLE_FLOOR_PLUGIN_PATH, "--editor"},
                                {"HOME=" + (scratch() / "home").string()}, floorWindow);
    if (!floor) {
      static_cast<void>(quit(*host));
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past the splash and the first paints
    const auto wallStart = std::chrono::steady_clock::now();
    const auto threadsStart = threadTimes(host->pid()), floorStart = threadTimes(floor->pid());
    std::this_thread::sleep_for(kIdleSpan);
    const auto threadsEnd = threadTimes(host->pid()), floorEnd = threadTimes(floor->pid());
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    idleThreads = threadShares(threadsStart, threadsEnd, wall.count());
    floorThreads = threadShares(floorStart, floorEnd, wall.count());
    const bool ended = quit(*host) && quit(*floor);
    const auto editorSeconds = spanSeconds(threadsStart, threadsEnd), floorSeconds = spanSeconds(floorStart, floorEnd);
    if (!ended || !editorSeconds || !floorSeconds) {
      state.SkipWithError(("the idle editors' times could not be read: " + host->output() + floor->output()).c_str());
      return;
    }
    state.counters["cpu_share"] = *editorSeconds / wall.count();
    state.counters["floor_share"] = *floorSeconds / wall.count();
  }
}

void IdleEditor(benchmark::State& state) {
  measureIdle(state, {VST2HOST_PATH, YELT_PLUGIN_PATH, "--editor"},
              {"HOME=" + (scratch() / "home").string(), "YELT_MACHINE_ROOT=" + (scratch() / "no-machine").string()});
}

// The whole package installed once for the runs that need it; false (the
// benchmark skipped) when it could not be.
bool installedMachine(benchmark::State& state, std::filesystem::path& root) {
  static std::string said;
  root = scratch() / "machine";
  static const bool installed = yelt::test::install_whole_package(root, said);
  if (!installed) state.SkipWithError(("the package could not be installed: " + said).c_str());
  return installed;
}

// vst2host's editor on the installed machine (more `arguments`), `show`
// bringing up what is measured; the report's threads stay the blank editor's.
void measureIdleInstalled(benchmark::State& state, const std::vector<std::string>& arguments,
                          const std::function<bool(unsigned long)>& show = [](unsigned long) { return true; }) {
  std::filesystem::path root;
  if (!installedMachine(state, root)) return;
  std::vector<std::string> command{VST2HOST_PATH, yelt::test::installed_plugin(root).string(), "--editor"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const auto blank = idleThreads, blankFloor = floorThreads;
  measureIdle(state, command, {"HOME=" + (scratch() / "home").string(), "YELT_MACHINE_ROOT=" + root.string()}, show);
  idleThreads = blank;
  floorThreads = blankFloor;
}

// The same on a machine with the whole package installed, factory program 4
// shown: Octave on the floor before the amplifier model, whose amplifier,
// cabinet and microphone fill their sections, each drawn by its thread.
void IdleEditorOnProgram4(benchmark::State& state) { measureIdleInstalled(state, {"--program", "4"}); }

// A page of the editor on the installed machine: its tab (at `tabX` of the
// tab bar) clicked, then measured once a screenshot shows the page's probe
// pixel (its picture's, at x, y of the window) within 8 of each channel.
struct Page {
  int tabX;
  int probeX, probeY;
  std::uint32_t probeRgb;
};
bool showPage(unsigned long window, const Page& page) {
  namespace driver = yelt::test::window_driver;
  if (window == 0 || !driver::holds_still(window)) return false;
  driver::move_pointer_in(window, page.tabX, 2 + 15 + 8);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  driver::click();
  const auto shown = [&] {
    const auto shot = driver::screenshot(window);
    if (!shot || shot->width <= page.probeX || shot->height <= page.probeY) return false;
    const auto pixel = shot->at(page.probeX, page.probeY);
    for (int channel = 0; channel < 3; ++channel)
      if (std::abs(int(pixel[std::size_t(channel)]) - int(page.probeRgb >> (16 - 8 * channel) & 0xff)) > 8) return false;
    return true;
  };
  for (int attempt = 0; attempt < 50; ++attempt, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    if (shown()) return true;
  return false;
}
void IdlePage(benchmark::State& state, Page page) {
  measureIdleInstalled(state, {}, [page](unsigned long window) { return showPage(window, page); });
}
// The pages sit at 20, 43 in the window; the catalog's underlay is covered
// at its probe, so its overlay's probe (330, 2) tells it.
void IdlePatchPage(benchmark::State& state) { IdlePage(state, {35 + 225 + 22, 20 + 2, 43 + 2, 0xd01a2b}); }
void IdleCatalogPage(benchmark::State& state) { IdlePage(state, {35 + 17 + 22, 20 + 330, 43 + 2, 0xd04a2b}); }
void IdleAssignerPage(benchmark::State& state) { IdlePage(state, {35 + 155 + 22, 20 + 2, 43 + 2, 0x4b1191}); }

// A thread that only wakes every 20 ms for the idle span, as the host's
// idle loop must: its CPU share is what the machine charges for the wakes.
void BareIdleWakes(benchmark::State& state) {
  constexpr auto kPeriod = std::chrono::milliseconds(20);
  for (auto _ : state) {
    const double cpuStart = threadCpuNs();
    const auto wallStart = std::chrono::steady_clock::now();
    auto deadline = wallStart;
    for (int wake = 0; wake < kIdleSpan / kPeriod; ++wake) std::this_thread::sleep_until(deadline += kPeriod);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    state.counters["cpu_share"] = (threadCpuNs() - cpuStart) * 1e-9 / wall.count();
  }
}

BENCHMARK(IdleEditor)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(IdleEditorOnProgram4)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(IdlePatchPage)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(IdleCatalogPage)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(IdleAssignerPage)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BareIdleWakes)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(FullPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(EditorTimers)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  juce::ScopedJuceInitialiser_GUI juce;
  setenv("HOME", (scratch() / "home").c_str(), 1);
  setenv("YELT_MACHINE_ROOT", (scratch() / "no-machine").c_str(), 1);
  std::filesystem::create_directories(scratch() / "home");
  benchmark::Initialize(&argc, argv);
  bench_support::goal_tally goals;
  if (!yelt::test::wait_for_window_manager()) {
    goals.miss("a display with a window manager (run under scripts/with-display)");
    goals.print_last_line();
    return 0;
  }
  bench_support::counter_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  editorHere.reset();
  const auto paints = reporter.runs_of("FullPaint", "paint_ns");
  std::printf("\n");
  if (paints.empty() || paints.back()["paint_ns"] <= 0) {
    goals.miss("run FullPaint (under scripts/with-display) for the unit of the idle cost");
    goals.print_last_line();
    return 0;
  }
  const double paintSeconds = paints.back()["paint_ns"] * 1e-9;
  std::printf("one full paint of the editor: %.0f us of CPU time (%.0f us wall)\n", paintSeconds * 1e6,
              paints.back()["paint_wall_ns"] * 1e-3);
  struct Shown {
    const char* run;
    const char* what;
  };
  for (const Shown& shown : {Shown{"IdleEditor", "on no machine"}, Shown{"IdleEditorOnProgram4", "showing factory program 4"},
                             Shown{"IdlePatchPage", "showing the patch page"},
                             Shown{"IdleCatalogPage", "showing the catalog page"},
                             Shown{"IdleAssignerPage", "showing the assigner page"}}) {
    const auto runs = reporter.runs_of(shown.run, "cpu_share", "floor_share");
    const std::string goal = std::string("idle editor ") + shown.what + " within 10 full paints per second above its floor";
    if (runs.empty()) {
      goals.miss(goal + ": not measured (run " + shown.run + " under scripts/with-display)");
      continue;
    }
    std::vector<double> above;
    for (const auto& run : runs) {
      const double share = run["cpu_share"], floorShare = run["floor_share"];
      above.push_back((share - floorShare) / paintSeconds);
      std::printf("idle editor %s: %.2f %% of a core, its floor %.2f %% (%.2f x the floor); above the floor %.1f "
                  "full paints per second (goal <= %.0f)\n",
                  shown.what, share * 100.0, floorShare * 100.0, floorShare > 0 ? share / floorShare : 0.0,
                  above.back(), kGoalPaintsPerSecond);
    }
    // Repeated runs (--benchmark_repetitions) are judged by their median.
    std::sort(above.begin(), above.end());
    const double abovePaints = above.size() % 2 ? above[above.size() / 2]
                                                 : (above[above.size() / 2 - 1] + above[above.size() / 2]) / 2;
    if (above.size() > 1)
      std::printf("  median of %zu runs: %.1f full paints per second above the floor\n", above.size(), abovePaints);
    goals.measured(goal, abovePaints <= kGoalPaintsPerSecond);
  }
  const auto timers = reporter.runs_of("EditorTimers", "second_ns", "timers");
  if (!timers.empty()) {
    const double timerShare = timers.back()["second_ns"] * 1e-9;
    std::printf("the editor's own %.0f running timers, called at their periods: %.3f %% of a core (%.2f full paints per "
                "second)\n",
                timers.back()["timers"], timerShare * 100.0, timerShare / paintSeconds);
  }
  for (const auto& [what, shares] : {std::pair{"the idle editor's vst2host on no machine", &idleThreads},
                                     std::pair{"its floor's vst2host", &floorThreads}}) {
    std::printf("%s, thread by thread:\n", what);
    for (const auto& [thread, threadShare] : *shares)
      std::printf("  thread %s: %.3f %% of a core (%.1f full paints per second)\n", thread.c_str(), threadShare * 100.0,
                  threadShare / paintSeconds);
  }
  const auto bare = reporter.runs_of("BareIdleWakes", "cpu_share");
  if (!bare.empty())
    std::printf("a bare thread waking every 20 ms, as the host's idle call must: %.3f %% of a core (%.1f full paints "
                "per second)\n",
                bare.back()["cpu_share"] * 100.0, bare.back()["cpu_share"] / paintSeconds);
  goals.print_last_line();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(scratch(), ignored);
  return 0;
}
