/*
 * Sets one inotify watch on the directory and on each real directory below it; the kernel then
 * queues events until Take drains them into text lines. No thread is involved, and a failed setup
 * leaves fd_ at -1, which Take answers with an empty list.
 */
#include "support/open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace KestovaLauncher {

namespace fs = std::filesystem;

OpenWatch::OpenWatch(const fs::path& dir) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  // The empty path stands for `dir` itself. The list is complete before the first watch is set, so
  // this walk's own directory opens are not recorded.
  std::vector<fs::path> dirs = {fs::path()};
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_directory() && !entry.is_symlink()) dirs.push_back(fs::relative(entry.path(), dir));
  for (const fs::path& relative : dirs) {
    const int watch = ::inotify_add_watch(fd_, (dir / relative).c_str(), IN_OPEN | IN_ACCESS | IN_ONLYDIR);
    if (watch < 0) {
      ::close(fd_);
      // One missing watch would let opens go unnoticed, so a partial set counts as unavailable.
      fd_ = -1;
      return;
    }
    watches_.emplace_back(watch, relative);
  }
}

OpenWatch::~OpenWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> OpenWatch::Take() {
  std::vector<std::string> events;
  if (fd_ < 0) return events;
  // The kernel queues an event before the open or read that caused it returns, so everything
  // the watched code did is here by the time it has returned.
  alignas(inotify_event) char buffer[65536];
  for (;;) {
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    // The descriptor does not block: an empty queue makes read fail, which ends the loop.
    if (length <= 0) break;
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      fs::path where;
      for (const auto& [watch, relative] : watches_)
        if (watch == event->wd) where = relative;
      // Without a name the event concerns the watched directory itself: listing `dir` gives "open
      // /". A listed subdirectory can appear twice, through its own watch and its parent's.
      if (event->len != 0) where /= event->name;
      std::string line = (event->mask & IN_OPEN) ? "open " : "read ";
      line += where.generic_string();
      if (event->mask & IN_ISDIR) line += "/";
      if (event->mask & (IN_OPEN | IN_ACCESS)) events.push_back(line);
    }
  }
  return events;
}

}  // namespace KestovaLauncher
