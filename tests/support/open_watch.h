#pragma once

// Records which files below a directory are opened or read while it lives, to prove that a
// run left a tree alone. Needs inotify; elsewhere it is never available and the tests that
// need it skip.

#include <filesystem>
#include <string>
#include <vector>

namespace KestovaLauncher {

class OpenWatch {
 public:
  // Watches `dir` and every directory below it as they are now.
  explicit OpenWatch(const std::filesystem::path& dir);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool Available() const { return fd_ >= 0; }
  // The files opened or read since the watch began or since the last call, as paths relative
  // to `dir`, one line per event ("open" or "read" + " " + path); directories opened for a
  // listing are recorded too, with a trailing "/".
  std::vector<std::string> Take();

 private:
  int fd_ = -1;
  std::vector<std::pair<int, std::filesystem::path>> watches_;
};

}  // namespace KestovaLauncher
