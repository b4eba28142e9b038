#pragma once
// Threads for work split across cores.
//
// Linux puts a new thread on the core of the thread that made it, and moves
// it to an idle core only when it next balances its cores, some milliseconds
// later; until then the two take turns on one core while the other idles.
// For work that takes tens of milliseconds, such as testing an archive of
// many tiny entries, that was a tenth of the whole. A WorkerThread starts on
// a core other than its maker's, when the process may use another, and from
// then on runs wherever the system puts it, as any thread.
#include <functional>
#include <memory>

class WorkerThread {
 public:
  // Runs `run` on a new thread. Throws std::system_error when no thread can
  // be made, as std::thread does.
  explicit WorkerThread(std::function<void()> run);
  // Waits for the thread to end.
  ~WorkerThread();
  WorkerThread(WorkerThread&&) noexcept;
  WorkerThread& operator=(WorkerThread&&) = delete;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Waits for the thread to end; again, it does nothing.
  void Join();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
