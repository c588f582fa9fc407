#pragma once

#include <filesystem>

namespace KestovaLauncher {

// The launcher's window mode: shows the update's progress, pauses with the choices after a
// failure, and starts the game or hands over to a staged launcher. Returns the exit code: 0
// when the user leaves or after a handoff, otherwise the game's. Set-up failures throw a
// runtime error with SDL's text.
int RunWindow(const std::filesystem::path& exeDir, const std::filesystem::path& exePath);

}  // namespace KestovaLauncher
