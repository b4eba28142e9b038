#include "platform/Threads.h"

#include <cerrno>
#include <system_error>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#else
#include <thread>
#endif

#if defined(__linux__)

struct WorkerThread::State {
  std::function<void()> run;
  // The cores the process may use, which the thread takes back once started.
  cpu_set_t cores;
  bool spread = false;
  pthread_t thread{};
  bool joinable = false;

  // What escapes `run` ends the process, as from a std::thread.
  static void* Start(void* self) noexcept {
    State& state = *static_cast<State*>(self);
    if (state.spread) pthread_setaffinity_np(pthread_self(), sizeof state.cores, &state.cores);
    state.run();
    return nullptr;
  }
};

WorkerThread::WorkerThread(std::function<void()> run) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.run = std::move(run);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) throw std::system_error(EAGAIN, std::generic_category());
  // Every core the process may use but this thread's own.
  const int here = sched_getcpu();
  if (here >= 0 && here < CPU_SETSIZE &&
      pthread_getaffinity_np(pthread_self(), sizeof state.cores, &state.cores) == 0 &&
      CPU_ISSET(here, &state.cores) && CPU_COUNT(&state.cores) > 1) {
    cpu_set_t elsewhere = state.cores;
    CPU_CLR(here, &elsewhere);
    state.spread = pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere) == 0;
  }
  int error = pthread_create(&state.thread, &attributes, &State::Start, &state);
  pthread_attr_destroy(&attributes);
  if (error != 0 && state.spread) {
    // Where the cores can't be chosen, the thread starts where the system
    // puts it.
    state.spread = false;
    error = pthread_create(&state.thread, nullptr, &State::Start, &state);
  }
  if (error != 0) throw std::system_error(error, std::generic_category(), "can't start a thread");
  state.joinable = true;
}

void WorkerThread::Join() {
  if (!state_ || !state_->joinable) return;
  pthread_join(state_->thread, nullptr);
  state_->joinable = false;
}

#else

struct WorkerThread::State {
  std::thread thread;
};

WorkerThread::WorkerThread(std::function<void()> run) : state_(std::make_unique<State>()) {
  state_->thread = std::thread(std::move(run));
}

void WorkerThread::Join() {
  if (state_ && state_->thread.joinable()) state_->thread.join();
}

#endif

WorkerThread::WorkerThread(WorkerThread&&) noexcept = default;

WorkerThread::~WorkerThread() { Join(); }
