/*
 * Stalls opens in a directory with fanotify permission events while a worker thread runs the
 * callback, then allows each one. The constructor starts that thread only when the whole setup
 * succeeded, so a joinable thread means the gate works. The destructor wakes it through a pipe,
 * joins it and only then closes the descriptors it was using.
 */
#include "support/open_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

namespace KestovaLauncher {

namespace fs = std::filesystem;

OpenGate::OpenGate(const fs::path& dir, std::function<void(const std::string& name, int opens)> onOpen)
    : onOpen_(std::move(onOpen)) {
  fanotify_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
  if (fanotify_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0 ||
      ::fanotify_mark(fanotify_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, dir.c_str()) != 0) {
    // The destructor still runs after this return and closes whatever was opened before the
    // failing step.
    error_ = errno;
    return;
  }
  thread_ = std::thread([this] { Answer(); });
}

OpenGate::~OpenGate() {
  if (thread_.joinable()) {
    if (::write(wake_[1], "x", 1) < 0) std::abort();
    thread_.join();
  }
  for (int fd : {fanotify_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

void OpenGate::Answer() {
  // Counts per file name for the gate's lifetime; a first open reports 1.
  std::map<std::string, int> opens;
  for (;;) {
    pollfd wanted[2] = {{fanotify_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(wanted, 2, -1) < 0) continue;
    if (wanted[1].revents) return;
    alignas(fanotify_event_metadata) char buffer[4096];
    const ssize_t n = ::read(fanotify_, buffer, sizeof buffer);
    auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
    for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
      // The event carries an open descriptor, not a name, so the name comes from its /proc link.
      const std::string name = fs::read_symlink("/proc/self/fd/" + std::to_string(event->fd)).filename();
      // Runs on the only answering thread, so a callback that opens a file in this directory would
      // wait forever.
      onOpen_(name, ++opens[name]);
      const fanotify_response allow{event->fd, FAN_ALLOW};
      // Unanswered, the open would hang for good.
      if (::write(fanotify_, &allow, sizeof allow) < 0) std::abort();
      ::close(event->fd);
    }
  }
}

}  // namespace KestovaLauncher
