#pragma once

// Holds a file open for a while as a virus scanner or the search indexer does with a fresh
// file: reading, sharing reading and writing but not deletion, so Windows refuses to rename or
// delete it, to rename anything onto it, and to open it for deletion. A holder that shares
// only reading, as a sync client or a stricter scanner does, also makes Windows refuse to open
// it for writing. Windows only.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace KestovaLauncher {

enum class HolderShares { ReadingAndWriting, ReadingOnly };

class FileHolder {
 public:
  // Opens the file now and closes it on a thread of its own once `duration` has passed.
  FileHolder(const std::filesystem::path& path, std::chrono::milliseconds duration,
             HolderShares shares = HolderShares::ReadingAndWriting);
  // Waits for the close.
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  bool Held() const { return handle_ != nullptr; }
  // True from the moment the handle is being closed: whatever its hold refused before can
  // succeed only after this is true.
  bool Released() const { return released_; }

 private:
  void* handle_ = nullptr;
  std::atomic<bool> released_{false};
  std::thread closer_;
};

// True when the file cannot be opened for deletion because some handle shares no deletion.
bool IsHeldAgainstDeletion(const std::filesystem::path& path);
// True when the file cannot be opened for writing because some handle shares no writing.
bool IsHeldAgainstWriting(const std::filesystem::path& path);

}  // namespace KestovaLauncher
