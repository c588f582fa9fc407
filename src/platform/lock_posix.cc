#include "platform/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace KestovaLauncher {

InstanceLock::InstanceLock(std::filesystem::path path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock() {
  if (Held()) ::close(static_cast<int>(handle_));
}

bool InstanceLock::TryLock() {
  std::error_code error;
  return TryLock(error);
}

bool InstanceLock::TryLock(std::error_code& error) {
  error.clear();
  if (Held()) return true;
  // Close-on-exec keeps the descriptor, and with it the lock, out of every program started
  // from here. flock belongs to the open file, not the process, so a second open in this
  // process is refused too, as a Windows handle without sharing would be.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error.assign(errno, std::generic_category());
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only a lock held elsewhere is contention; anything else would fail again.
    if (errno != EWOULDBLOCK) error.assign(errno, std::generic_category());
    ::close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

}  // namespace KestovaLauncher
