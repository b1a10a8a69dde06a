// The driver beside Windows applications' pins with "device_sharing" 0:
// where a pin holds an engine, the kernel refuses that interface's
// direct-stream buffers and the engine streams on its own buffers (timer
// mode when no interface answered).

#include <memory>
#include <string>

#include "platform/ks/ks_guid.h"
#include "platform/user/ks_client.h"
#include "sim/audio_source.h"
#include "tests/ruasio/loopback_fixture.h"
#include "tests/usb/wave_application.h"

namespace ruasio_test {
namespace {

constexpr std::uint32_t device_rate = 44100;

// A Windows application in a process of its own, holding a wave pin of a
// filter in the acquire state.
class pin_holder {
 public:
  pin_holder(const std::string& filter, std::uint32_t pin) {
    platform::process_scope scope(process_);
    client_ = std::make_unique<user::ks_client>();
    held_ = client_->open_filter(filter) == 0 &&
            client_->open_pin(pin, user::ks_pcm_format(2, device_rate, 32, 24)) == 0 &&
            client_->set_state(ks::ks_state::acquire) == 0;
  }
  ~pin_holder() {
    {
      platform::process_scope scope(process_);
      client_.reset();
    }
    process_.end();
  }
  bool held() const { return held_; }

 private:
  platform::simulated_process process_{"media player"};
  std::unique_ptr<user::ks_client> client_;
  bool held_ = false;
};

class SharedLoopback : public AsioLoopback {
 protected:
  void SetUp() override {
    preset_parameter("device_sharing", 0);
    AsioLoopback::SetUp();
  }
  // What the engine streams on, seen while the driver runs.
  void watch_engine() {
    at_step = [this] {
      AsioStreamEngine* e = engine.load();
      if (streamed_for() < 0 || e == nullptr) return;
      timer_mode = e->sync().timer_mode();
      own_inputs = e->own_buffers(true).count();
      own_outputs = e->own_buffers(false).count();
    };
  }
  asiohost::stream_options options() const {
    asiohost::stream_options o;
    o.rate = device_rate;
    o.size = asiohost::size_choice::frames;
    o.frames = 64;  // 1.45 ms: no whole number of milliseconds
    o.seconds = 3;
    return o;
  }

  bool timer_mode = false;
  std::size_t own_inputs = 0, own_outputs = 0;
};

TEST_F(SharedLoopback, PinsOnBothEnginesLeaveTheHostInTimerModeAtTheBufferRate) {
  plug_looped();
  pin_holder player(filter_path("WAVEOUT01"), usb_test::render_pin);
  pin_holder recorder(filter_path("WAVEIN01"), usb_test::capture_pin);
  ASSERT_TRUE(player.held());
  ASSERT_TRUE(recorder.held());
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  watch_engine();
  const asiohost::stream_figures f = stream(options());
  asiohost::print_figures(f, std::cout);

  EXPECT_EQ(f.created, ASE_OK);
  EXPECT_TRUE(timer_mode);
  EXPECT_EQ(own_inputs, static_cast<std::size_t>(f.inputs));
  EXPECT_EQ(own_outputs, static_cast<std::size_t>(f.outputs));
  EXPECT_FALSE(f.audio_returned);
  EXPECT_NEAR(static_cast<double>(f.switches), static_cast<double>(f.expected_switches), 1.0);
  EXPECT_GT(f.switches, 3u * device_rate / 64 - 2);
  EXPECT_EQ(f.late_halves, 0u);
  EXPECT_EQ(f.repeated_halves, 0u);
  EXPECT_EQ(f.position_faults, 0u);
  EXPECT_EQ(f.reset_requests, 0);
  // Disposed cleanly: initialised again, nothing left with the kernel.
  platform::process_scope scope(host);
  EXPECT_EQ(running_driver.load()->state(), 1);
  for (const bool output : {true, false}) {
    const auto kernel_engine = UsbMachineTest::engine(output);
    platform::kernel::spin_lock_guard guard(kernel_engine->engine_lock());
    EXPECT_EQ(kernel_engine->direct_buffers().count, 0u);
  }
}

TEST_F(SharedLoopback, APinOnTheOutputEngineLeavesTheInputToDriveTheHost) {
  plug_looped();
  interface->set_loopback(false);
  interface->set_input_source(std::make_unique<sim::sine_source>(441.0, 0.5));
  pin_holder player(filter_path("WAVEOUT01"), usb_test::render_pin);
  ASSERT_TRUE(player.held());
  driver = make_driver();
  ASSERT_NE(driver, nullptr);
  watch_engine();
  asiohost::stream_options o = options();
  o.signal = asiohost::signal_kind::pass_through;
  const asiohost::stream_figures f = stream(o);
  asiohost::print_figures(f, std::cout);

  EXPECT_EQ(f.created, ASE_OK);
  EXPECT_FALSE(timer_mode);
  EXPECT_EQ(own_inputs, 0u);
  EXPECT_EQ(own_outputs, static_cast<std::size_t>(f.outputs));
  // The device's input reaches the host, half by half at the buffer rate.
  EXPECT_TRUE(f.audio_returned);
  EXPECT_NEAR(static_cast<double>(f.switches), static_cast<double>(f.expected_switches), 1.0);
  EXPECT_EQ(f.late_halves, 0u);
  EXPECT_EQ(f.repeated_halves, 0u);
  EXPECT_EQ(f.position_faults, 0u);
  EXPECT_EQ(f.reset_requests, 0);
}

}  // namespace
}  // namespace ruasio_test
