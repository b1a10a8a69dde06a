// Runs work that belongs to the message thread (windows, timers, the
// tooltip) from whichever thread asks: at once on the message thread or
// while this thread holds the message manager's lock (the wrapper holds it
// while a host thread deletes an instance), otherwise posted without
// waiting, so no caller blocks under a lock of its own. Without a message
// manager there is no window to serve and nothing runs. Calls posted from
// one thread run in the order they were posted.
#pragma once

#include <functional>

void runOnMessageThread(std::function<void()> call);
