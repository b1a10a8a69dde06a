// Pins: creation rules, formats, the state walk, frames through stream
// pointers on the worker, pend and resume, capture, and closing.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/deferred.h"
#include "platform/kernel/kernel_mutex.h"
#include "platform/core/process.h"
#include "platform/objects/objects.h"
#include "platform/user/file_api.h"
#include "tests/platform/ks/ks_fixture.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/kernel_fixture.h"

namespace {

using namespace ks;
using ks_test::log;
using strings = std::vector<std::string>;
namespace obj = platform::objects;

// Every test starts with the device plugged and the render filter open in render_. A result of 0
// means success, as for the ks_client calls below.
class KsPin : public ks_test::KsMachineTest {
 protected:
  void SetUp() override {
    KsMachineTest::SetUp();
    plug();
    ASSERT_EQ(render_.open_filter(render_path()), 0u);
  }

  // Two-channel 48000 format built by ks_pcm_format. The refused cases below change the channel
  // count or the rate relative to it.
  std::vector<std::uint8_t> stereo_16() { return user::ks_pcm_format(2, 48000, 16, 16); }

  user::ks_client render_;
};

// Each refused case must return its own code and must leave no pin handle behind.
TEST_F(KsPin, CreationChecksPinFormatAndInstances) {
  struct create_case {
    const char* name;
    std::uint32_t pin_id;
    std::vector<std::uint8_t> format;
    std::uint32_t code;
  };
  // A music/MIDI data format header built by hand, zero-filled and sized as the bare header, for a
  // pin that has no range of that type.
  std::vector<std::uint8_t> midi(sizeof(ks_data_format), 0);
  const ks_data_format midi_header{sizeof(ks_data_format), 0, 0, 0, dataformat_type_music, dataformat_subtype_midi,
                                   dataformat_specifier_none};
  std::memcpy(midi.data(), &midi_header, sizeof(midi_header));
  const create_case cases[] = {
      {"no such pin", 7, stereo_16(), 87},
      {"a bridge pin", ks_test::render_bridge_pin, stereo_16(), 317},
      {"a type the pin has no range for", ks_test::render_pin, midi, 317},
      {"a rate the driver refuses", ks_test::render_pin, user::ks_pcm_format(2, 44100, 16, 16), 317},
      {"four channels", ks_test::render_pin, user::ks_pcm_format(4, 48000, 16, 16), 317},
  };
  for (const create_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_.open_pin(c.pin_id, c.format), c.code);
    EXPECT_EQ(render_.pin(), user::invalid_handle_value);
  }
  // With one pin already open on render_, a second client still gets a pin, because the second
  // client opened its own filter object.
  ASSERT_EQ(render_.open_pin(ks_test::render_pin, stereo_16()), 0u);
  user::ks_client second;
  ASSERT_EQ(second.open_filter(render_path()), 0u);
  EXPECT_EQ(second.open_pin(ks_test::render_pin, stereo_16()), 0u) << "instances count per filter";
  user::handle extra = user::invalid_handle_value;
  // A raw create buffer: a zeroed ks_pin_connect followed by the format bytes. Sent on render_'s
  // filter, which already holds its one instance, it must fail with the expected code.
  std::vector<std::uint8_t> create(sizeof(ks_pin_connect));
  const auto format = stereo_16();
  create.insert(create.end(), format.begin(), format.end());
  EXPECT_EQ(user::ks_create_pin(render_.filter(), reinterpret_cast<const ks_pin_connect*>(create.data()), 0, &extra),
            170u)
      << "one instance of the streaming pin per filter";
}

// Moving from stop to run and back passes through every state one step at a time. The driver's log
// records each step as from>to.
TEST_F(KsPin, StatesAreWalkedInOrderBothWays) {
  ASSERT_EQ(render_.open_pin(ks_test::render_pin, stereo_16()), 0u);
  ASSERT_EQ(render_.set_state(ks_state::run), 0u);
  ks_state state = ks_state::stop;
  ASSERT_EQ(render_.get_state(&state), 0u);
  EXPECT_EQ(state, ks_state::run);
  ASSERT_EQ(render_.set_state(ks_state::stop), 0u);
  EXPECT_EQ(log().pin_states, (strings{"0>1", "1>2", "2>3", "3>2", "2>1", "1>0"}));
}

TEST_F(KsPin, FramesAreProcessedLaterOnTheWorkerAndComplete) {
  ASSERT_EQ(render_.open_pin(ks_test::render_pin, stereo_16()), 0u);
  std::uint64_t token = 0;
  // A stopped pin refuses frames.
  EXPECT_NE(render_.push({1, 2, 3, 4}, &token), 0u) << "a stopped pin takes no frames";
  ASSERT_EQ(render_.set_state(ks_state::run), 0u);
  ASSERT_EQ(render_.push({1, 2, 3, 4}, &token), 0u);
  std::uint64_t second = 0;
  ASSERT_EQ(render_.push({5, 6}, &second), 0u);
  // Pushes only queue the frames; nothing reaches the driver until run_pending.
  EXPECT_TRUE(log().rendered.empty()) << "processing never runs inside the caller's request";
  // collect reports error_io_pending until the frame has been processed.
  EXPECT_EQ(render_.collect(token, nullptr), user::error_io_pending);

  // Processes both queued frames in order, so the rendered log holds 1 to 6.
  machine_->run_pending();
  EXPECT_EQ(log().rendered, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(render_.collect(token, &bytes), 0u);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(render_.collect(second, nullptr), 0u);
  // A second collect of the same token fails.
  EXPECT_NE(render_.collect(second, nullptr), 0u) << "a frame is collected once";
}

TEST_F(KsPin, APendedPinResumesWhenAskedToProcessAgain) {
  ASSERT_EQ(render_.open_pin(ks_test::render_pin, stereo_16()), 0u);
  ASSERT_EQ(render_.set_state(ks_state::run), 0u);
  // render_room limits the sink to 3 bytes, so the first 4-byte frame is only partly rendered (1,
  // 2, 3) and the pin pends.
  log().render_room = 3;
  std::uint64_t first = 0, second = 0;
  ASSERT_EQ(render_.push({1, 2, 3, 4}, &first), 0u);
  machine_->run_pending();
  EXPECT_EQ(log().rendered, (std::vector<std::uint8_t>{1, 2, 3}));
  // A frame arriving at a pended pin does not wake it.
  ASSERT_EQ(render_.push({5, 6}, &second), 0u);
  // run_pending answers how many items it ran; 0 shows that queuing a frame did not restart the
  // pended pin.
  EXPECT_EQ(machine_->run_pending(), 0u);
  EXPECT_EQ(render_.collect(first, nullptr), user::error_io_pending);

  // Draining the sink makes room and resumes the pin, but only by queuing work. Until the next
  // run_pending nothing more is rendered; then frame one finishes and frame two follows.
  ks_test::drain_render_sink(100);
  EXPECT_EQ(log().rendered.size(), 3u) << "the resumed call runs later, on the worker";
  machine_->run_pending();
  EXPECT_EQ(log().rendered, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(render_.collect(first, nullptr), 0u);
  EXPECT_EQ(render_.collect(second, nullptr), 0u);
}

// With a virtual clock and waiting-step in scope, render_.wait on this thread advances time and
// runs the worker itself, so no second thread is needed.
TEST_F(KsPin, ASingleThreadedClientWaitInVirtualTimeStepsTheClockAndPumps) {
  yelt::test::ScopedVirtualClock clock;
  yelt::test::ScopedWaitingStep stepping;
  ASSERT_EQ(render_.open_pin(ks_test::render_pin, stereo_16()), 0u);
  ASSERT_EQ(render_.set_state(ks_state::run), 0u);
  // No room at all: the frame cannot render until the drain runs.
  log().render_room = 0;
  // The sink drains 5 ms from now, from a timer's deferred call; the
  // resumed processing then runs on the worker.
  platform::kernel::deferred_call drain([] { ks_test::drain_render_sink(100); });
  platform::kernel::kernel_timer timer;
  // The timer fires after 5 virtual ms and runs drain as its deferred call.
  timer.set(platform::kernel::milliseconds(5), 0, &drain);
  const std::int64_t start = platform::the_clock().now();
  std::uint64_t token = 0;
  ASSERT_EQ(render_.push({1, 2, 3, 4}, &token), 0u);
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(render_.wait(token, 1000, &bytes), 0u);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // Exactly 5 ms of virtual time passed: the wait stepped the clock only as far as the timer, then
  // stopped once the frame completed.
  EXPECT_EQ(platform::the_clock().now() - start, 5 * platform::ticks_per_ms);
  // A frame that never completes times out in virtual time too.
  log().render_room = 0;
  ASSERT_EQ(render_.push({5}, &token), 0u);
  // No drain is scheduled this time, so the 20 ms wait expires and the frame is still pending.
  EXPECT_EQ(render_.wait(token, 20, nullptr), user::error_io_pending);
}

TEST_F(KsPin, FilterControlMutexComesBeforeTheDriversDeviceMutex) {
  ASSERT_EQ(render_.open_pin(ks_test::render_pin, stereo_16()), 0u);
  ks_filter* filter = ks_test::live_render_filter();
  ASSERT_NE(filter, nullptr);
  // Records lock-order checks among the filter control mutex, a device_mutex-class kernel mutex
  // and the class device lock.
  yelt::test::ScopedViolationRecorder violations;
  platform::kernel::kernel_mutex device_mutex(platform::kernel::lock_class::device_mutex);

  // Filter first, then the device mutex, then the child pins (the filter
  // mutex again, recursively): in order.
  ks_filter_acquire_control(filter);
  device_mutex.acquire();
  // The child pin count takes the filter mutex again, recursively. That is in order, because the
  // filter mutex was taken before the device mutex.
  EXPECT_EQ(ks_filter_get_child_pin_count(filter, ks_test::render_pin), 1u);
  device_mutex.release();
  ks_filter_release_control(filter);
  EXPECT_TRUE(violations.take().empty());

  // A handler holding its device mutex that asks for the child pins.
  device_mutex.acquire();
  // Here the filter mutex is taken under the device mutex, which is out of order and records one
  // lock_order violation.
  ks_filter_get_child_pin_count(filter, ks_test::render_pin);
  device_mutex.release();
  EXPECT_EQ(violations.take(), std::vector<platform::kernel::violation_kind>{platform::kernel::violation_kind::lock_order});

  // The class device lock is taken before the filter's mutex, never under it.
  ks_filter_acquire_control(filter);
  // Taking the device lock while the filter mutex is held is also out of order and records one
  // violation.
  ks_acquire_device(ks_filter_get_device(filter));
  ks_release_device(ks_filter_get_device(filter));
  ks_filter_release_control(filter);
  EXPECT_EQ(violations.take(), std::vector<platform::kernel::violation_kind>{platform::kernel::violation_kind::lock_order});
}

TEST_F(KsPin, AClonedFrameCompletesWhenTheCloneIsDeletedAndFramesCompleteInOrder) {
  ASSERT_EQ(render_.open_pin(ks_test::render_pin, stereo_16()), 0u);
  ASSERT_EQ(render_.set_state(ks_state::run), 0u);
  // hold_frames makes the driver keep a clone of each frame. A frame completes only when its clone
  // is released, and frames complete in queue order.
  log().hold_frames = true;
  std::uint64_t first = 0, second = 0;
  ASSERT_EQ(render_.push({1}, &first), 0u);
  ASSERT_EQ(render_.push({2}, &second), 0u);
  machine_->run_pending();
  EXPECT_EQ(log().rendered, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(render_.collect(first, nullptr), user::error_io_pending) << "held by its clone";
  // Releasing the second frame first completes nothing: the first still holds the queue.
  ks_test::release_held_frame(1);
  EXPECT_EQ(render_.collect(second, nullptr), user::error_io_pending);
  // Releasing clone 0 completes frame one, and that lets the second frame, already released,
  // complete as well.
  ks_test::release_held_frame(0);
  EXPECT_EQ(render_.collect(first, nullptr), 0u);
  EXPECT_EQ(render_.collect(second, nullptr), 0u);
}

TEST_F(KsPin, CapturePinsFillFramesInTheRunStateOnly) {
  user::ks_client capture;
  ASSERT_EQ(capture.open_filter(capture_path()), 0u);
  ASSERT_EQ(capture.open_pin(ks_test::capture_pin, stereo_16()), 0u);
  // Frames queued in pause stay pending; this pin fills them only in run.
  ASSERT_EQ(capture.set_state(ks_state::pause), 0u);
  std::uint64_t a = 0, b = 0;
  ASSERT_EQ(capture.pull(4, &a), 0u);
  ASSERT_EQ(capture.pull(3, &b), 0u);
  machine_->run_pending();
  EXPECT_EQ(capture.collect(a, nullptr), user::error_io_pending) << "this pin processes in run only";
  ASSERT_EQ(capture.set_state(ks_state::run), 0u);
  machine_->run_pending();
  std::vector<std::uint8_t> bytes;
  ks_stream_header header{};
  // The header collected is the stream header as the driver filled it: data_used 4, the time-valid
  // flag and presentation time 4000.
  ASSERT_EQ(capture.collect(a, &bytes, &header), 0u);
  // The pin fills frames with counting bytes that continue across frames: 0 to 3 in the first
  // frame of 4 bytes, then 4 to 6 in the second frame of 3.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(header.data_used, 4u);
  EXPECT_TRUE(header.options_flags & stream_header_optionsf_timevalid) << "the driver's header fields come back";
  EXPECT_EQ(header.presentation_time.time, 4000);
  ASSERT_EQ(capture.collect(b, &bytes), 0u);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{4, 5, 6}));
  std::uint64_t wrong = 0;
  // A capture pin refuses written frames.
  EXPECT_NE(capture.push({1}, &wrong), 0u) << "a capture pin takes no written frames";
}

// A pin that generates end-of-stream events sets the client's event when a
// frame marked as the stream's end completes: not before, not for other
// frames, and no more once disabled.
TEST_F(KsPin, EndOfStreamEventIsSetWhenTheMarkedFrameCompletes) {
  user::handle event = 0;
  // A manual-reset event stays signalled until reset_event, so is_set can poll it with a zero wait
  // without clearing it.
  ASSERT_EQ(obj::create_event("", obj::event_reset::manual, false, event), status_success);
  ASSERT_EQ(render_.open_pin(ks_test::render_pin, stereo_16()), 0u);
  ASSERT_EQ(render_.enable_end_of_stream_event(event), 0u);
  ASSERT_EQ(render_.set_state(ks_state::run), 0u);
  auto is_set = [&] { return obj::wait_one(event, 0) == status_success; };
  std::uint64_t token = 0;

  ASSERT_EQ(render_.push({1, 2}, &token), 0u);
  machine_->run_pending();
  ASSERT_EQ(render_.collect(token, nullptr), 0u);
  EXPECT_FALSE(is_set()) << "an unmarked frame";
  // With one byte of room the marked frame renders only partly, so it is still queued after
  // run_pending.
  log().render_room = 1;
  ASSERT_EQ(render_.push({3, 4}, &token, stream_header_optionsf_endofstream), 0u);
  machine_->run_pending();
  EXPECT_FALSE(is_set()) << "the marked frame is not complete yet";
  ks_test::drain_render_sink(100);
  machine_->run_pending();
  ASSERT_EQ(render_.collect(token, nullptr), 0u);
  EXPECT_TRUE(is_set());

  // Cleared first, so that a set after disabling would show up.
  ASSERT_EQ(obj::reset_event(event), status_success);
  ASSERT_EQ(render_.disable_end_of_stream_event(event), 0u);
  ASSERT_EQ(render_.push({5, 6}, &token, stream_header_optionsf_endofstream), 0u);
  machine_->run_pending();
  ASSERT_EQ(render_.collect(token, nullptr), 0u);
  EXPECT_FALSE(is_set()) << "disabled";
  platform::close_handle(event);
}

// Each case sends an enable-event request straight through device_io_control. The call must fail,
// and the last error must equal common::win32_code_of for the expected status.
TEST_F(KsPin, EventRequestsThePinCannotServeAreRefused) {
  user::handle event = 0, mutex = 0;
  ASSERT_EQ(obj::create_event("", obj::event_reset::manual, false, event), status_success);
  ASSERT_EQ(obj::create_mutex("", false, mutex), status_success);
  ASSERT_EQ(render_.open_pin(ks_test::render_pin, stereo_16()), 0u);
  user::ks_client capture;
  ASSERT_EQ(capture.open_filter(capture_path()), 0u);
  ASSERT_EQ(capture.open_pin(ks_test::capture_pin, stereo_16()), 0u);

  // end_of_stream and by_event form the valid request and data; each case below changes one item:
  // the file, the event id, the flags, the notify type, the handle or the data size.
  const ks_event end_of_stream{eventsetid_connection, event_connection_endofstream, event_type_enable};
  const ks_event_data by_event{event_notify_event_handle, event, {0, 0}};
  struct event_case {
    const char* name;
    user::handle file;
    ks_event request;
    ks_event_data data;
    std::uint32_t data_size;
    nt_status status;
  };
  const event_case cases[] = {
      {"a pin without end-of-stream events", capture.pin(), end_of_stream, by_event, 16, status_not_found},
      {"a filter", render_.filter(), end_of_stream, by_event, 16, status_not_found},
      {"another event of the set", render_.pin(), {eventsetid_connection, 3, event_type_enable}, by_event, 16,
       status_not_found},
      {"not an enable request", render_.pin(), {eventsetid_connection, event_connection_endofstream, 0}, by_event, 16,
       status_invalid_parameter},
      {"signalled through a semaphore", render_.pin(), end_of_stream, {2, event, {0, 0}}, 16,
       status_invalid_parameter},
      {"a mutex handle", render_.pin(), end_of_stream, {event_notify_event_handle, mutex, {0, 0}}, 16,
       status_object_type_mismatch},
      {"no such handle", render_.pin(), end_of_stream, {event_notify_event_handle, event + 64, {0, 0}}, 16,
       status_invalid_handle},
      {"short event data", render_.pin(), end_of_stream, by_event, 8, status_invalid_buffer_size},
  };
  for (const event_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied because device_io_control is given writable output data.
    ks_event_data data = c.data;
    std::uint32_t returned = 0;
    EXPECT_FALSE(user::device_io_control(c.file, ioctl_ks_enable_event, &c.request, sizeof(c.request), &data,
                                         c.data_size, &returned));
    EXPECT_EQ(user::get_last_error(), common::win32_code_of(c.status));
  }
  // Disabling an event that was never enabled fails with the code for status_unsuccessful.
  EXPECT_EQ(render_.disable_end_of_stream_event(event), common::win32_code_of(status_unsuccessful))
      << "never enabled";
  platform::close_handle(event);
  platform::close_handle(mutex);
}

TEST_F(KsPin, StoppingOrClosingCancelsQueuedFrames) {
  ASSERT_EQ(render_.open_pin(ks_test::render_pin, stereo_16()), 0u);
  ASSERT_EQ(render_.set_state(ks_state::pause), 0u);
  // Paused with no room, the frame stays queued. Stopping cancels it, so collect then returns an
  // error that is neither success nor pending.
  log().render_room = 0;
  std::uint64_t token = 0;
  ASSERT_EQ(render_.push({1, 2}, &token), 0u);
  machine_->run_pending();
  ASSERT_EQ(render_.set_state(ks_state::stop), 0u);
  const std::uint32_t cancelled = render_.collect(token, nullptr);
  EXPECT_NE(cancelled, 0u);
  EXPECT_NE(cancelled, user::error_io_pending);

  ASSERT_EQ(render_.set_state(ks_state::run), 0u);
  ASSERT_EQ(render_.push({3}, &token), 0u);
  // The log is cleared so that only the steps caused by close_pin are checked: run down to stop,
  // then pin_close.
  log().reset();
  render_.close_pin();
  EXPECT_EQ(log().pin_states, (strings{"3>2", "2>1", "1>0"})) << "a closing pin passes down to stop";
  EXPECT_TRUE(log().called("pin_close"));
  // The frame pushed before close was not left queued for the worker.
  EXPECT_EQ(machine_->run_pending(), 0u) << "nothing runs for a closed pin";
}

TEST_F(KsPin, ConnectionFormatCanBeReadAndChanged) {
  ASSERT_EQ(render_.open_pin(ks_test::render_pin, stereo_16()), 0u);
  ks_property request{propsetid_connection, property_connection_dataformat, property_type_get};
  std::uint32_t needed = 0;
  // A get with no buffer fails with the expected code and reports the needed size, that of an
  // extensible wave format.
  ASSERT_EQ(render_.property(&request, sizeof(request), nullptr, 0, &needed, true), 234u);
  EXPECT_EQ(needed, sizeof(ks_data_format_wave_format_extensible));

  request.flags = property_type_set;
  auto mono = user::ks_pcm_format(1, 48000, 32, 24);
  // Setting a mono format succeeds and becomes the current format.
  EXPECT_EQ(render_.property(&request, sizeof(request), mono.data(), static_cast<std::uint32_t>(mono.size()), nullptr,
                             true),
            0u);
  EXPECT_EQ(render_.property(&request, sizeof(request), mono.data(), 8, nullptr, true), 122u)
      << "shorter than a format header";
  auto wrong_rate = user::ks_pcm_format(1, 22050, 16, 16);
  // A 22050 rate is refused, and the final get shows the mono format still in place.
  EXPECT_EQ(render_.property(&request, sizeof(request), wrong_rate.data(),
                             static_cast<std::uint32_t>(wrong_rate.size()), nullptr, true),
            317u);
  request.flags = property_type_get;
  std::vector<std::uint8_t> current(needed);
  ASSERT_EQ(render_.property(&request, sizeof(request), current.data(), needed, nullptr, true), 0u);
  EXPECT_EQ(current, mono) << "a refused format leaves the previous one";
}

TEST_F(KsPin, SurpriseRemovalCompletesQueuedFramesAndRemovesAfterTheLastClose) {
  ASSERT_EQ(render_.open_pin(ks_test::render_pin, stereo_16()), 0u);
  ASSERT_EQ(render_.set_state(ks_state::run), 0u);
  log().render_room = 0;
  std::uint64_t token = 0;
  ASSERT_EQ(render_.push({1, 2}, &token), 0u);
  machine_->run_pending();
  // Surprise removal ends the queued frame, so it is no longer pending, and state changes and
  // pushes fail afterwards.
  ASSERT_EQ(machine_->surprise_remove(ks_test::device_id), status_success);
  EXPECT_NE(render_.collect(token, nullptr), user::error_io_pending);
  EXPECT_NE(render_.set_state(ks_state::stop), 0u);
  EXPECT_NE(render_.push({3}, &token), 0u);
  render_.close_pin();
  // The driver's remove callback runs only after both the pin and the filter handle are closed.
  EXPECT_FALSE(log().called("remove")) << "the filter handle is still open";
  render_.close();
  EXPECT_TRUE(log().called("remove"));
}

}  // namespace
