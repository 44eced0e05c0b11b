// The timer service: a table of routines and the thread that calls them when they fall due.
#include "shell/timer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "shell/state.h"

struct TimerService {
  struct Routine {
    void (*routine)();
    int32_t divisor;
    int64_t due;  // nanoseconds on the service's clock
  };

  ~TimerService() { Stop(); }

  // The clock: the real one, or the test clock (under `mutex`).
  int64_t Now() const {
    if (test_clock) return test_now;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static int64_t Period(int32_t divisor) { return static_cast<int64_t>(1e9 * divisor / 1193182.0); }

  void Start(ShellState* owner, const ShellSettings& settings);
  void Stop();
  void Loop(ShellState* owner);
  // Runs the routines due at `now` (each call due on the test clock; on the real one, at
  // most one a routine, a call missed being gone).
  void RunDue();
  // Waits until the thread has run what is due at the test clock's time.
  void WaitCaughtUp(std::unique_lock<std::mutex>& lock) {
    caught_up.wait(lock, [&] { return !running || done_at == test_now; });
  }
  // Holds `calling` unless this is the service's own thread (a routine that removes one).
  void HoldCalls(std::unique_lock<std::mutex>& calling) {
    std::unique_lock<std::mutex> lock(mutex);
    const bool own = std::this_thread::get_id() == thread_id;
    lock.unlock();
    if (!own) calling.lock();
  }

  std::mutex mutex;  // guards everything below but the thread itself
  // Held while the thread runs routines, so that a routine removed is never called again
  // once TimerRemoveRoutine has returned.
  std::mutex call_mutex;
  std::condition_variable wakeup;     // a routine added, the clock moved, or the service stopping
  std::condition_variable caught_up;  // the thread has run what was due on the test clock
  std::map<int16_t, Routine> routines;
  int16_t next_handle = 1;
  bool on = false;
  bool running = false;  // the thread runs
  bool test_clock = false;
  int64_t test_now = 0;  // the test clock
  int64_t done_at = 0;   // the test clock's time the thread has run everything due at
  std::thread thread;
  std::thread::id thread_id;
};

void TimerServiceDeleter::operator()(TimerService* service) const { delete service; }
TimerServicePtr NewTimerService() { return TimerServicePtr(new TimerService); }

void TimerService::Start(ShellState* owner, const ShellSettings& settings) {
  std::lock_guard<std::mutex> lock(mutex);
  if (on) return;
  on = true;
  test_clock = settings.timer_test_clock;
  done_at = test_now;
  running = settings.timer_thread;
  if (running) {
    thread = std::thread([this, owner] { Loop(owner); });
    thread_id = thread.get_id();
  }
}

void TimerService::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    running = false;
  }
  wakeup.notify_all();
  caught_up.notify_all();
  if (thread.joinable()) {
    if (std::this_thread::get_id() == thread.get_id()) {
      thread.detach();  // stopped by one of its own routines: it ends after that routine
    } else {
      thread.join();
    }
  }
  std::lock_guard<std::mutex> lock(mutex);
  routines.clear();
  thread_id = {};
  on = false;
}

void TimerService::RunDue() {
  std::vector<void (*)()> to_call;
  std::lock_guard<std::mutex> calling(call_mutex);
  {
    std::lock_guard<std::mutex> lock(mutex);
    const int64_t now = Now();
    for (auto& [handle, r] : routines) {
      const int64_t period = Period(r.divisor);
      if (test_clock) {
        for (; r.due <= now; r.due += period) to_call.push_back(r.routine);
      } else if (now >= r.due) {
        to_call.push_back(r.routine);
        r.due += period;
        if (r.due < now) r.due = now + period;
      }
    }
  }
  for (auto routine : to_call) routine();
}

void TimerService::Loop(ShellState* owner) {
  // The routines reach the run that started the service: its player, its variables.
  UseShell use(*owner);
  for (;;) {
    int64_t now;
    {
      // With no routine installed (all through the frame loops) the thread sleeps until
      // one is added, instead of waking a thousand times a second for nothing.
      std::unique_lock<std::mutex> lock(mutex);
      if (test_clock) {
        wakeup.wait(lock, [&] { return !running || test_now != done_at; });
      } else {
        wakeup.wait(lock, [&] { return !running || !routines.empty(); });
      }
      if (!running) return;
      now = Now();
    }
    RunDue();
    std::unique_lock<std::mutex> lock(mutex);
    if (test_clock) {
      done_at = std::max(done_at, now);
      caught_up.notify_all();
      continue;
    }
    // Sleep until the next routine is due; adding a routine or stopping wakes us early.
    int64_t next = Now() + 1'000'000'000;
    for (const auto& [handle, r] : routines) next = std::min(next, r.due);
    if (running) {
      wakeup.wait_until(lock,
                        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
    }
  }
}

namespace {
TimerService& Timer() { return *Shell().timer; }
}  // namespace

int16_t TimerAddRoutine(void (*routine)(), int divisor) {
  TimerService& t = Timer();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.on) return -1;
  const int16_t handle = t.next_handle++;
  if (t.next_handle <= 0) t.next_handle = 1;
  const int32_t d = divisor > 0 ? divisor : 65536;
  t.routines[handle] = TimerService::Routine{routine, d, t.Now() + TimerService::Period(d)};
  t.wakeup.notify_all();
  return handle;
}

void TimerRemoveRoutine(int32_t handle) {
  TimerService& t = Timer();
  std::unique_lock<std::mutex> calling(t.call_mutex, std::defer_lock);
  t.HoldCalls(calling);
  std::lock_guard<std::mutex> lock(t.mutex);
  t.routines.erase(static_cast<int16_t>(handle));
}

void SetTimerThreadEnabled(bool enabled) { Shell().settings.timer_thread = enabled; }
void SetPlayerOwnPoll(bool enabled) { Shell().settings.player_own_poll = enabled; }
void SetTimerTestClock(bool enabled) { Shell().settings.timer_test_clock = enabled; }

void TimerAdvance(std::chrono::nanoseconds step) {
  TimerService& t = Timer();
  {
    std::unique_lock<std::mutex> lock(t.mutex);
    t.WaitCaughtUp(lock);
    t.test_now += step.count();
  }
  t.wakeup.notify_all();
}

void TimerSettle() {
  TimerService& t = Timer();
  std::unique_lock<std::mutex> lock(t.mutex);
  t.WaitCaughtUp(lock);
}

void StartTimerService() {
  ShellState& shell = Shell();
  shell.timer->Start(&shell, shell.settings);
}

void StopTimerService() { Timer().Stop(); }

bool TimerServiceOn() {
  TimerService& t = Timer();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.on;
}

SavedTimer SaveTimer() {
  TimerService& t = Timer();
  std::lock_guard<std::mutex> lock(t.mutex);
  SavedTimer saved;
  saved.next_handle = t.next_handle;
  for (const auto& [handle, r] : t.routines)
    saved.routines.push_back({handle, r.divisor, r.routine});
  return saved;
}

void RestoreTimer(const SavedTimer& saved) {
  TimerService& t = Timer();
  // Routines left out are removed: none of them runs once this returns.
  std::unique_lock<std::mutex> calling(t.call_mutex, std::defer_lock);
  t.HoldCalls(calling);
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.next_handle = saved.next_handle;
    t.routines.clear();
    if (t.on) {
      for (const TimerEntry& e : saved.routines) {
        t.routines[e.handle] =
            TimerService::Routine{e.routine, e.divisor, t.Now() + TimerService::Period(e.divisor)};
      }
    }
  }
  t.wakeup.notify_all();
}
