// The tools' work spread over a few threads: each cell's image is read or written on its own,
// and libpng keeps no state between images. Results are always taken in table order, so a
// run on many threads gives what a run on one gives.
#pragma once

#include <cstddef>
#include <functional>

namespace celltools {

// How many threads `count` cells holding `bytes` bytes of pictures are worth: one per core
// this process may use, at most 16, and at most one per 64 cells or per 64 KiB of pictures,
// whichever gives more (100 cells of 320 x 200 are worth as many threads as 1,600 of
// 80 x 50).
int WorkerCount(std::size_t count, std::size_t bytes = 0);

// Runs work(k) for k = 0 .. count - 1 on `workers` threads, in no particular order. Stops
// handing out work once a stop signal has arrived. An exception thrown by `work`, or a
// thread that cannot start (std::system_error "cannot start a thread: ..."), is thrown on
// once every thread started has been joined, the calling thread's signal mask as it was.
void ForEachIndex(std::size_t count, int workers, const std::function<void(std::size_t)>& work);

// Runs produce(k) on `workers` threads (the calling thread among them), a bounded number of
// cells ahead, and consume(k) on the calling thread in order k = 0 .. count - 1, each after
// its produce(k). Stops when consume returns false or a stop signal has arrived. With one
// worker both run on the calling thread, one after the other. Exceptions, from produce,
// consume or a thread that cannot start, come out as from ForEachIndex.
void ProduceInOrder(std::size_t count, int workers, const std::function<void(std::size_t)>& produce,
                    const std::function<bool(std::size_t)>& consume);

}  // namespace celltools
