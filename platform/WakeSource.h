// Descriptors that a frontend's blocking wait includes beside its own (its display
// connection, its terminal): a file watch, say. When one becomes readable the frontend's
// Poll returns, with no key, so that the key poll after it can look at what came. Whoever
// adds a descriptor reads it empty when it looks, or every wait would end at once.
#pragma once

#include <poll.h>

#include <cstddef>
#include <span>
#include <vector>

namespace platform {

void AddWakeDescriptor(int fd);
void RemoveWakeDescriptor(int fd);

// The descriptors added and not removed, in the order added.
std::span<const int> WakeDescriptors();

// poll() of `ready` (a frontend's own descriptors) and of the wake descriptors, which it
// appends to `ready` for POLLIN, for up to `timeoutMs` (-1: no limit). Returns what poll
// returns; `ready` then holds every entry's revents, the frontend's first.
int PollWithWake(std::vector<pollfd>& ready, int timeoutMs);

// After PollWithWake: whether one of the wake descriptors, the entries from `own` on, woke it.
bool AnyWoke(const std::vector<pollfd>& ready, std::size_t own);

}  // namespace platform
