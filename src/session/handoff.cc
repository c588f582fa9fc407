#include "session/handoff.h"

#include <string>
#include <vector>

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

  RemoveEntry(previous);
  RenameEntry(exePath, previous);
  try {
    RenameEntry(stagedLauncher, exePath);
    std::vector<std::string> args{"--resume-launcher"};
    if (headless) args.emplace_back("--headless");
    // Released at once: the new launcher runs on, waiting for this one's lock.
    StartProcess(exePath, args, true, nullptr);
  } catch (...) {
    // A failed rename back replaces the first failure: the launcher file is then missing,
    // which matters more.
    RenameEntry(previous, exePath);
    throw;
  }
}

}  // namespace KestovaLauncher
