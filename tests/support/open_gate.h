#pragma once

// Holds every open of a file in one directory until it has been answered, and first tells
// `onOpen` the file's name and how often it has now been opened. Needs fanotify (root on
// Linux); elsewhere it is never available and the tests that need it skip.

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace KestovaLauncher {

class OpenGate {
 public:
  OpenGate(const std::filesystem::path& dir, std::function<void(const std::string& name, int opens)> onOpen);
  ~OpenGate();
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;

  bool Available() const { return thread_.joinable(); }
  // The errno value that made it unavailable.
  int Error() const { return error_; }

 private:
  void Answer();

  std::function<void(const std::string&, int)> onOpen_;
  int fanotify_ = -1;
  int wake_[2] = {-1, -1};
  int error_ = 0;
  std::thread thread_;
};

}  // namespace KestovaLauncher
