#pragma once

#include <filesystem>

#include "update/job.h"

namespace KestovaLauncher {

// The progress callable of a headless run: headless mode prints no progress.
void IgnoreProgress(Progress progress);

// The launcher without a window: runs the update on this thread, uncancellable; prints a
// failed update's error and goes on with a complete installed build, else returns 1. Then
// hands over to a staged launcher (returns 0) or runs the game (returns its exit code).
// Failures of the handoff or the game start pass on.
int RunHeadless(const std::filesystem::path& exeDir, const std::filesystem::path& exePath);

}  // namespace KestovaLauncher
