/*
 * Runs the update job to its end, then picks exit code 1, a handoff or the game from the fields of
 * its Result alone.
 */
#include "app/headless.h"

#include <cstdio>
#include <stop_token>

#include "session/game_launch.h"
#include "session/handoff.h"
#include "update/update_job.h"

namespace KestovaLauncher {

void IgnoreProgress(Progress) {}

int RunHeadless(const std::filesystem::path& exeDir, const std::filesystem::path& exePath) {
  // A token without stop state: nothing can cancel a headless run.
  const Result result = RunUpdateJob(exeDir, std::stop_token(), IgnoreProgress);
  if (!result.error.empty()) {
    std::fwrite(result.error.data(), 1, result.error.size(), stderr);
    std::fputc('\n', stderr);
    // Tested before stagedLauncher, so an error without a gameExecutable never reaches the
    // handoff.
    if (result.gameExecutable.empty()) return 1;
  }
  // A staged launcher goes first: the game is not started here even when gameExecutable is set.
  if (!result.stagedLauncher.empty()) {
    SelfUpdateHandoff(exePath, result.stagedLauncher, true);
    return 0;
  }
  return LaunchGame(exeDir, result.gameExecutable);
}

}  // namespace KestovaLauncher
