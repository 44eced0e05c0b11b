// The timer service: routines that run 1,193,182 / divisor times a second while the program
// is busy (the background poll of the music during precalculations). A run's service is on
// while its player is started (PlayerInit to PlayerShutdown) and runs its routines on a thread
// of its own, on which the run's ShellState is current; off, it refuses routines.
//
// How it runs is a setting of the run (its ShellState), read when the service starts:
//   - on a thread in real time (the window), or not at all (a capture: time is virtual and
//     only the frame polls feed the player);
//   - with the player's own routine installed (the window: the sound device keeps playing
//     through stalls of the frame loop), or not;
//   - on a test clock instead of the real one: the thread runs the routines due at each
//     moment the clock is moved to, each call that falls due and none skipped.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// `routine` runs 1,193,182 / divisor times a second until removed; -1 (nothing installed)
// while the service is off.
int16_t TimerAddRoutine(void (*routine)(), int divisor);
// Once it returns, a removed routine is not called again. A handle that names no routine is
// ignored.
void TimerRemoveRoutine(int32_t handle);

// Settings of the current run, for its next start of the service.
// Whether the routines run on a thread (default) or not at all.
void SetTimerThreadEnabled(bool enabled);
// Whether PlayerInit installs a routine of the player's own that polls 25 times a second.
// Off by default, and without effect when the thread is off.
void SetPlayerOwnPoll(bool enabled);
// Whether the service runs on the test clock (which starts at 0) instead of the real one.
void SetTimerTestClock(bool enabled);

// The test clock: waits until the thread has run what was due when the clock was last moved,
// then moves it on by `step` and returns while the thread runs what is due now, beside the
// caller. TimerSettle waits until the thread has caught up with the clock.
void TimerAdvance(std::chrono::nanoseconds step);
void TimerSettle();

// The routines installed, as a saved state holds them: function pointers of this process,
// so a saved state is restored in the process that saved it.
struct TimerEntry {
  int16_t handle;
  int32_t divisor;
  void (*routine)();
};
struct SavedTimer {
  int16_t next_handle = 1;
  std::vector<TimerEntry> routines;
};

// The service itself, one a run (ShellState). Its destruction stops its thread.
struct TimerService;
struct TimerServiceDeleter {
  void operator()(TimerService* service) const;
};
using TimerServicePtr = std::unique_ptr<TimerService, TimerServiceDeleter>;
TimerServicePtr NewTimerService();

// For the player: the current run's service on (its thread, as the run's settings say) and
// off (the thread joined, every routine removed), and whether it is on.
void StartTimerService();
void StopTimerService();
bool TimerServiceOn();

// The routines installed now, and a saved table put back: the routines of the table, and
// only those, are installed afterwards (when the service is on) and falls due a period later.
SavedTimer SaveTimer();
void RestoreTimer(const SavedTimer& saved);
