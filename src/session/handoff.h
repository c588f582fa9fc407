#pragma once

#include <filesystem>

namespace KestovaLauncher {

// Where the handoff keeps the running launcher's file: exePath + ".previous".
std::filesystem::path PreviousLauncherPath(const std::filesystem::path& exePath);

// Puts stagedLauncher in the place of the running launcher exePath, keeping the running file
// as exePath + ".previous", and starts it in the background with "--resume-launcher" (and
// "--headless" when headless). On failure the running file is renamed back, as far as that
// rename succeeds, and the failure passes on.
void SelfUpdateHandoff(const std::filesystem::path& exePath,
                       const std::filesystem::path& stagedLauncher, bool headless);

}  // namespace KestovaLauncher
