#pragma once

// One update job on a worker thread of its own, so the window stays responsive while it runs.
// Only the window uses it; it sits in the Internal namespace because the window lives in
// another source room, not because anything outside the launcher may rely on it.

#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "update/job.h"

namespace KestovaLauncher::Internal {

inline constexpr char FirstProgressText[] = "Checking for updates";

// The window's copy of a task, taken once per frame.
struct TaskSnapshot {
  Progress progress;
  std::optional<Result> result;
};

class UpdateTask {
 public:
  // Starts the job at once. Throws std::system_error when the thread cannot be started.
  explicit UpdateTask(const std::filesystem::path& exeDir);
  // Requests a stop and waits until the worker has ended; the job's own stop checks decide
  // how soon that is.
  ~UpdateTask() = default;
  UpdateTask(const UpdateTask&) = delete;
  UpdateTask& operator=(const UpdateTask&) = delete;

  // The latest progress and, once the job has ended, its complete result.
  TaskSnapshot Snapshot() const;

 private:
  static void UpdateTaskWorker(std::stop_token stop, UpdateTask* task, std::filesystem::path exeDir);
  void StoreProgress(Progress progress);

  mutable std::mutex mutex_;
  Progress progress_{FirstProgressText, -1.0};
  std::optional<Result> result_;
  // Last, so it is started after the fields it writes exist and stopped before they go.
  std::jthread thread_;
};

}  // namespace KestovaLauncher::Internal
