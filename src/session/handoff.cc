#include "session/handoff.h"

#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "release/file_util.h"
#include "session/game_launch.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

fs::path PreviousLauncherPath(const fs::path& exePath) {
  fs::path previous = exePath;
  previous += ".previous";
  return previous;
}

void SelfUpdateHandoff(const fs::path& exePath, const fs::path& stagedLauncher, bool headless) {
  const fs::path previous = PreviousLauncherPath(exePath);

  // Staged by a download that nothing flushed, or by an earlier run: a power loss after the
  // renames must not leave a launcher file without its data. A flush that fails is a failure
  // of the rename that needs it, before anything has changed.
  std::error_code error;
  FlushFileData(std::span(&stagedLauncher, 1), error);
  if (error) throw fs::filesystem_error("rename", stagedLauncher, exePath, error);
  // The staged launcher is an executable just downloaded, which a scanner is the likeliest to
  // hold for a moment; every rename here waits for a holder as the update's own renames do.
  RemoveEntry(previous, WhenHeld::Wait);
  RenameEntry(exePath, previous, WhenHeld::Wait);
  try {
    RenameEntry(stagedLauncher, exePath, WhenHeld::Wait);
    // Until both renames last, a power loss may leave no launcher at its path.
    FlushDirectoryEntries(exePath.parent_path(), error);
    if (error) throw fs::filesystem_error("rename", stagedLauncher, exePath, error);
    std::vector<std::string> args{"--resume-launcher"};
    if (headless) args.emplace_back("--headless");
    // Released at once: the new launcher runs on, waiting for this one's lock.
    StartProcess(exePath, args, true, nullptr);
  } catch (...) {
    // A failed rename back replaces the first failure: the launcher file is then missing,
    // which matters more.
    RenameEntry(previous, exePath, WhenHeld::Wait);
    throw;
  }
}

}  // namespace KestovaLauncher
