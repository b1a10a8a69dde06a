#pragma once
// The main thread's queue of posted messages and the windows' timers on the
// platform clock. Any thread posts; delivery happens on JUCE's message
// thread, woken by an asynchronous call for a post, by a JUCE timer in real
// or scaled time, and by the platform clock's advance in virtual time.
// window.h is the face of this; only windows call these.

#include <cstdint>

#include "platform/ui/messages.h"

namespace platform::ui {

void start_timer(hwnd window, std::uint32_t timer_id, std::uint32_t period_ms);
void stop_timer(hwnd window, std::uint32_t timer_id);
void kill_all_timers(hwnd window);

}  // namespace platform::ui
