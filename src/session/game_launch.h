#pragma once

// One game session and the process start it shares with the self-update handoff.

#include <SDL3/SDL.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace KestovaLauncher {

struct ProcessDeleter {
  void operator()(SDL_Process* process) const noexcept { SDL_DestroyProcess(process); }
};
// Releasing the handle drops SDL's record of the process; the process itself runs on.
using ProcessHandle = std::unique_ptr<SDL_Process, ProcessDeleter>;

struct EnvironmentDeleter {
  void operator()(SDL_Environment* env) const noexcept { SDL_DestroyEnvironment(env); }
};
using EnvironmentHandle = std::unique_ptr<SDL_Environment, EnvironmentDeleter>;

inline constexpr char PublicAccountFallbackLine[] =
    "Using the public diagnostics account for the installed game.";
inline constexpr char CannotPrepareGameEnvironment[] = "Could not prepare the game environment.";
inline constexpr char CannotConfigureGameEnvironment[] =
    "Could not configure the game environment.";
inline constexpr char CannotStartExecutable[] = "Could not start the executable. ";

// Prepares the game's user directories, account and options under exeDir, runs gameExe and
// waits for it. Returns the game's exit code, or 1 when the wait fails; a non-zero code or a
// failed wait becomes a report. Throws when the game cannot be started.
int LaunchGame(const std::filesystem::path& exeDir, const std::filesystem::path& gameExe);

// Starts exe with args in exe's own directory, with env or, when env is null, the launcher's
// own environment. Throws std::runtime_error when the process cannot be started.
ProcessHandle StartProcess(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           bool background, SDL_Environment* env);

}  // namespace KestovaLauncher
