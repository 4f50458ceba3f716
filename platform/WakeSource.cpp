// One list for the process: a watch is set up by the entry point, and whichever frontend it
// chose waits on it, without either knowing the other.
#include "platform/WakeSource.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

std::vector<int>& Descriptors() {
  static std::vector<int> descriptors;
  return descriptors;
}

}  // namespace

void AddWakeDescriptor(int fd) {
  Descriptors().push_back(fd);
}

void RemoveWakeDescriptor(int fd) {
  std::erase(Descriptors(), fd);
}

std::span<const int> WakeDescriptors() {
  return Descriptors();
}

int PollWithWake(std::vector<pollfd>& ready, int timeoutMs) {
  for (int fd : Descriptors()) ready.push_back({fd, POLLIN, 0});
  return poll(ready.data(), static_cast<nfds_t>(ready.size()), timeoutMs);
}

bool AnyWoke(const std::vector<pollfd>& ready, std::size_t own) {
  for (std::size_t i = own; i < ready.size(); ++i)
    if (ready[i].revents != 0) return true;
  return false;
}

}  // namespace platform
