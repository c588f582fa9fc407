#pragma once

namespace KestovaLauncher {

inline constexpr char UnknownLauncherOption[] = "Unknown launcher option.";
inline constexpr char AlreadyRunning[] = "The launcher or game is already running.";
inline constexpr char MessageBoxTitle[] = "Kestova Inc.";

// The launcher's main callback: reads the options, takes the instance lock, keeps the session
// journal and runs the headless runner or the window. Returns the process exit code; every
// failure that reaches it is printed, shown unless headless, reported once the journal runs,
// and gives 1.
int LauncherMain(int argc, char* argv[]);

}  // namespace KestovaLauncher
