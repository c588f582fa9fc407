#include "support/fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

namespace KestovaLauncher {

WatchedFifo::WatchedFifo(std::filesystem::path path) : path_(std::move(path)) {
  if (::mkfifo(path_.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
  struct stat status {};
  if (::lstat(path_.c_str(), &status) != 0) throw std::system_error(errno, std::generic_category(), "lstat");
  watch_ = std::thread([this, device = status.st_dev, inode = status.st_ino] {
    while (!stop_) {
      // Only this FIFO: code that renames it away may put a file at the same path.
      struct stat now {};
      if (::lstat(path_.c_str(), &now) == 0 && S_ISFIFO(now.st_mode) && now.st_dev == device &&
          now.st_ino == inode) {
        // Without a reader this open fails at once (ENXIO); with one it wakes it.
        const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (writer >= 0) {
          opened_ = true;
          ::close(writer);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

WatchedFifo::~WatchedFifo() {
  stop_ = true;
  watch_.join();
}

}  // namespace KestovaLauncher
