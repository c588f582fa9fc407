#include "app/launcher_main.h"

#include <SDL3/SDL.h>
#include <curl/curl.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/headless.h"
#include "diagnostics/journal.h"
#include "diagnostics/report.h"
#include "platform/platform.h"
#include "release/file_util.h"
#include "release/manifest.h"
#include "session/handoff.h"
#include "ui/window.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

namespace {

// Only contention is worth waiting for; a lock file that cannot be opened at all (a read-only
// directory, a directory of that name) fails at once with the system's reason.
void TakeInstanceLock(InstanceLock& lock, bool resume) {
  std::error_code error;
  for (int retry = 0; !lock.TryLock(error); ++retry) {
    if (error) throw fs::filesystem_error("open", lock.Path(), error);
    if (!resume || retry == LockRetryCount) throw std::runtime_error(AlreadyRunning);
    std::this_thread::sleep_for(LockRetryDelay);
  }
}

// The launcher that handed over has closed its lock, but on Windows its file stays undeletable
// until its process has ended, so that refusal is waited for.
void RemovePreviousLauncher(const fs::path& exePath) {
  RemoveEntry(PreviousLauncherPath(exePath), WhenHeld::Wait);
}

}  // namespace

int LauncherMain(int argc, char* argv[]) {
  bool resume = false;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--version") {
      std::fputs((std::to_string(CurrentLauncherVersion) + "\n").c_str(), stdout);
      return 0;
    }
    if (option == "--resume-launcher") {
      resume = true;
    } else if (option == "--headless") {
      headless = true;
    } else {
      std::fputs(UnknownLauncherOption, stderr);
      std::fputc('\n', stderr);
      return 1;
    }
  }

  if (curl_global_init(CURL_GLOBAL_ALL) != 0) return 1;

  try {
    const fs::path exePath = GetLauncherExecutablePath();
    const fs::path exeDir = exePath.parent_path();
    InstanceLock lock(exeDir / "launcher.lock");
    TakeInstanceLock(lock, resume);
    JournalStart(exeDir);

    int result = 0;
    try {
      if (resume) RemovePreviousLauncher(exePath);
      SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "SDL_ENABLE_SCREEN_KEYBOARD", "0", true);
      result = headless ? RunHeadless(exeDir, exePath) : RunWindow(exeDir, exePath);
    } catch (const std::exception& failure) {
      WriteDiagnosticReport(exeDir, "launcher", failure.what(), {}, {});
      JournalFinish(exeDir);
      throw;
    }

    SDL_Quit();
    JournalFinish(exeDir);
    curl_global_cleanup();
    // The lock closes last, as `lock` goes out of scope.
    return result;
  } catch (const std::exception& failure) {
    std::fputs(failure.what(), stderr);
    std::fputc('\n', stderr);
    if (!headless) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, MessageBoxTitle, failure.what(), nullptr);
    SDL_Quit();
    curl_global_cleanup();
    return 1;
  }
}

}  // namespace KestovaLauncher
