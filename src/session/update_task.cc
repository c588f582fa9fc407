/*
 * Runs one update job on the task's own thread; progress and result reach Snapshot through fields
 * guarded by one mutex.
 */
#include "session/update_task.h"

#include <utility>

#include "update/update_job.h"

namespace KestovaLauncher::Internal {

// std::jthread passes its stop token first, then its own copy of exeDir.
UpdateTask::UpdateTask(const std::filesystem::path& exeDir)
    : thread_(&UpdateTask::UpdateTaskWorker, this, exeDir) {}

TaskSnapshot UpdateTask::Snapshot() const {
  std::lock_guard lock(mutex_);
  return TaskSnapshot{progress_, result_};
}

void UpdateTask::UpdateTaskWorker(std::stop_token stop, UpdateTask* task,
                                  std::filesystem::path exeDir) {
  const ProgressCallback storeProgress = [task](Progress progress) {
    task->StoreProgress(std::move(progress));
  };
  // Runs unlocked: StoreProgress takes the mutex itself, and Snapshot would otherwise block until
  // the job ends.
  Result result = RunUpdateJob(exeDir, stop, storeProgress);
  std::lock_guard lock(task->mutex_);
  task->result_ = std::move(result);
}

void UpdateTask::StoreProgress(Progress progress) {
  std::lock_guard lock(mutex_);
  progress_.text = std::move(progress.text);
  progress_.value = progress.value;
}

}  // namespace KestovaLauncher::Internal
