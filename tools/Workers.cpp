// Plain threads over an atomic counter, and for ordered results a window of slots that the
// calling thread empties in turn.
#include "tools/Workers.h"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "process/Signals.h"

namespace celltools {

namespace {

// How far the producers may run ahead of the consumer: enough to keep every thread busy,
// few enough that a file of huge pictures is not held in memory all at once.
constexpr std::size_t kWindowPerWorker = 16;

// Past this many threads the file system's own locks, not the cores, set the pace.
constexpr std::size_t kMostWorkers = 16;

// The least work that pays for a thread of its own: about half a millisecond of encoding or
// decoding, well over a thread's start.
constexpr std::size_t kCellsPerWorker = 64;
constexpr std::size_t kBytesPerWorker = 64 * 1024;

// Starts a worker thread, into `threads` (room made for it beforehand), that never takes
// SIGINT, SIGTERM or SIGHUP: they go to the calling thread, which acts on them as soon as it
// runs, its mask put back whether the thread started or not. A thread that cannot start is
// a std::system_error that says so.
template <class Work>
void StartWorker(std::vector<std::thread>& threads, Work work) {
  sigset_t stops;
  sigset_t previous;
  sigemptyset(&stops);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signalNumber);
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  try {
    threads.emplace_back(std::move(work));
  } catch (const std::system_error& error) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw std::system_error(error.code(), "cannot start a thread");
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void JoinAll(std::vector<std::thread>& threads) {
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

int WorkerCount(std::size_t count, std::size_t bytes) {
  // The cores this process may run on (taskset narrows them), not all the machine's.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const std::size_t cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                                ? static_cast<std::size_t>(CPU_COUNT(&allowed))
                                : std::max(1u, std::thread::hardware_concurrency());
  const std::size_t worth = std::max((count + kCellsPerWorker - 1) / kCellsPerWorker,
                                     (bytes + kBytesPerWorker - 1) / kBytesPerWorker);
  return static_cast<int>(
      std::min<std::size_t>({std::max<std::size_t>(cores, 1), kMostWorkers, worth}));
}

void ForEachIndex(std::size_t count, int workers, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::mutex failed;
  std::exception_ptr failure;
  const auto run = [&] {
    for (std::size_t k = next++; k < count && !process::QuitSignalled(); k = next++) {
      try {
        work(k);
      } catch (...) {
        const std::lock_guard lock(failed);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(std::max(workers, 1)));
  try {
    for (int i = 1; i < workers; ++i) StartWorker(threads, run);
  } catch (...) {
    next = count;  // the threads started take no more work
    JoinAll(threads);
    throw;
  }
  run();
  JoinAll(threads);
  if (failure) std::rethrow_exception(failure);
}

void ProduceInOrder(std::size_t count, int workers, const std::function<void(std::size_t)>& produce,
                    const std::function<bool(std::size_t)>& consume) {
  if (workers <= 1) {
    for (std::size_t k = 0; k < count && !process::QuitSignalled(); ++k) {
      produce(k);
      if (!consume(k)) break;
    }
    return;
  }
  const std::size_t window = kWindowPerWorker * static_cast<std::size_t>(workers);
  std::mutex mutex;
  std::condition_variable produced;  // the calling thread waits here for its next cell
  std::condition_variable consumed;  // workers wait here while the window is full
  std::vector<char> ready(count, 0);
  std::size_t next = 0;         // the next cell to hand out
  std::size_t finished = 0;     // cells consumed
  std::size_t awaited = count;  // the cell the calling thread waits for, count when none
  int idle = 0;                 // workers waiting for room in the window
  bool stop = false;
  std::exception_ptr failure;

  // Runs produce(k) with the lock released; false once it has thrown.
  const auto produceUnlocked = [&](std::unique_lock<std::mutex>& lock, std::size_t k) {
    lock.unlock();
    try {
      produce(k);
    } catch (...) {
      lock.lock();
      if (!failure) failure = std::current_exception();
      stop = true;
      produced.notify_one();
      consumed.notify_all();
      return false;
    }
    lock.lock();
    ready[k] = 1;
    return true;
  };
  // Wakes are sent only to a thread that waits, so that a run that flows makes few calls.
  const auto run = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      while (!stop && next < count && next >= finished + window) {
        ++idle;
        consumed.wait(lock);
        --idle;
      }
      if (stop || next >= count) return;
      const std::size_t k = next++;
      if (!produceUnlocked(lock, k)) return;
      if (awaited == k) produced.notify_one();
    }
  };
  // The calling thread is one of the workers: between cells of its own it consumes those
  // ready in order, and it waits only when no cell is left to hand out. A consumer that only
  // waited was woken once a cell, which cost more than the cells' own work for small ones.
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  // Every thread started is told to stop and joined, also when a thread cannot start or
  // consume throws.
  const auto stopAndJoin = [&] {
    {
      const std::lock_guard lock(mutex);
      stop = true;
      consumed.notify_all();
    }
    JoinAll(threads);
  };
  try {
    for (int i = 1; i < workers; ++i) StartWorker(threads, run);
    std::unique_lock lock(mutex);
    std::size_t k = 0;  // the next cell to consume
    while (!stop && k < count) {
      if (ready[k] != 0) {
        lock.unlock();
        const bool more = !process::QuitSignalled() && consume(k);
        lock.lock();
        finished = ++k;
        if (!more) stop = true;
        if (idle > 0) consumed.notify_all();
      } else if (next < count && next < finished + window) {
        produceUnlocked(lock, next++);
      } else {
        awaited = k;
        while (!stop && ready[k] == 0) produced.wait(lock);
        awaited = count;
      }
    }
  } catch (...) {
    stopAndJoin();
    throw;
  }
  stopAndJoin();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace celltools
