// The main thread's event loop: it waits on a socket and on work posted by other threads at
// once, so that a line from the client is read the moment it arrives whatever else is going on.
//
// Other threads never touch the main thread's state: they post a job, which the main thread runs
// the next time it pumps. Sources the loop cannot wait on (the window system's queue) register a
// poller that runs at every pump and at least every so often while the loop waits.
#pragma once

#include <functional>

// Any thread: runs `job` on the main thread at its next pump, and wakes a wait.
void loopPost(std::function<void()> job);

// Any thread, and signal handlers (it only writes to a file descriptor): ends the current wait
// early, so that the main thread looks again at whatever flag the caller set.
void loopWake();

// Main thread: runs the jobs posted so far, then the poller.
void loopPump();

// Main thread: waits until `fd` is readable, a job is posted, loopWake is called, or `timeoutMs`
// pass (a negative time-out waits without limit), pumping whenever the wait ends. True when `fd`
// (ignored when negative) is readable.
bool loopWaitReadable(int fd, int timeoutMs);

// Main thread: waits until `done()` is true or `fd` (ignored when negative) is readable, pumping
// whenever the wait ends; `done` is asked after each pump, so a loopWake from whatever makes it
// true is never missed. True when `done()` is.
bool loopWaitUntil(const std::function<bool()>& done, int fd = -1);

// Main thread: lets `milliseconds` pass, pumping whatever arrives in the meantime.
void loopSleep(int milliseconds);

// The source polled at every pump and at least every `intervalMs` while the loop waits; an empty
// function removes it.
void loopSetPoller(std::function<void()> poller, int intervalMs);
