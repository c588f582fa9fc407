#pragma once

// A FIFO where the launcher expects a file, for the tests that show it is never opened.
// Opening a FIFO to read waits for a writer, so a watch plays that writer: whenever a reader
// has the FIFO open, or waits in its open, the watch opens the other end and closes it at
// once. The reader then reads an end of file instead of holding the test, and the test learns
// that the FIFO was opened. POSIX systems only; on Windows Made() is false and the tests
// that need one skip.

#include <atomic>
#include <filesystem>
#include <thread>

namespace KestovaLauncher {

class WatchedFifo {
 public:
  // Makes the FIFO at `path` (its parent must exist) and starts the watch. On POSIX systems
  // a failure raises std::system_error.
  explicit WatchedFifo(std::filesystem::path path);
  // Ends the watch; the FIFO stays.
  ~WatchedFifo();
  WatchedFifo(const WatchedFifo&) = delete;
  WatchedFifo& operator=(const WatchedFifo&) = delete;

  bool Made() const { return watch_.joinable(); }
  // Whether a reader has held the FIFO open, or waited in its open, since it was made. A
  // blocking open cannot return unseen: only the watch lets it return.
  bool Opened() const { return opened_; }

 private:
  std::filesystem::path path_;
  std::atomic<bool> opened_{false};
  std::atomic<bool> stop_{false};
  std::thread watch_;
};

}  // namespace KestovaLauncher
