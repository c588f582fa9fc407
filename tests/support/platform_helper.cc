// Another process for the platform tests: takes or holds the instance lock, waits beside a
// lock holder, or names its own file. It gets its arguments from SDL's application runner, as
// the launcher does, so paths arrive as UTF-8 on every platform.
//   platform_helper try LOCK          exit 0 when the lock could be taken, 1 when not
//   platform_helper hold LOCK DIR     take the lock (exit 1 if refused), create DIR/ready,
//                                     hold it until DIR/release appears, exit 0
//   platform_helper wait DIR          create DIR/ready, wait until DIR/release appears, exit 0
//   platform_helper own-path          write the own path as UTF-8 to standard output

#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using KestovaLauncher::InstanceLock;

fs::path FromUtf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Bounded, so a parent that dies before releasing the helper leaves no process behind for long.
int WaitForRelease(const fs::path& dir) {
  std::ofstream(dir / "ready").close();
  for (int i = 0; i < 6000; ++i) {
    if (fs::exists(dir / "release")) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 3;
}

int HelperMain(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "try" && argc == 3) {
    InstanceLock lock(FromUtf8(argv[2]));
    return lock.TryLock() ? 0 : 1;
  }
  if (mode == "hold" && argc == 4) {
    InstanceLock lock(FromUtf8(argv[2]));
    if (!lock.TryLock()) return 1;
    return WaitForRelease(FromUtf8(argv[3]));
  }
  if (mode == "wait" && argc == 3) return WaitForRelease(FromUtf8(argv[2]));
  if (mode == "own-path" && argc == 2) {
    const std::string path = KestovaLauncher::PathToUtf8(KestovaLauncher::GetLauncherExecutablePath());
    std::fwrite(path.data(), 1, path.size(), stdout);
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) { return SDL_RunApp(argc, argv, HelperMain, nullptr); }
