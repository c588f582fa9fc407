#pragma once

// A launcher directory for window runs, the served tree beside it, and what the test game
// noted when the window started it.

#include <filesystem>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "support/release_publisher.h"
#include "support/temp_dir.h"
#include "support/window_files.h"
#include "window_run.h"

namespace KestovaLauncher {

class WindowFixture : public TempDirTest {
 protected:
  WindowFixture()
      : exeDir_(Dir() / "launcher"),
        // The launcher's own file carries the platform's program extension, like the test game.
        exePath_(exeDir_ / ("kestova-launcher" + TestGame().extension().string())),
        served_(Dir() / "served"),
        record_(Dir() / "game-record.txt") {
    std::filesystem::create_directories(exeDir_);
    std::filesystem::create_directories(served_);
    WriteBytes(exePath_, "the running launcher");
  }

  // A release whose executable is the test game, or the given bytes.
  static ReleaseDraft GameRelease(const std::string& executable = TestGameBytes()) {
    ReleaseDraft draft;
    draft.files = {{"Game.exe", executable}, {"data/pack.bin", "game data"}};
    return draft;
  }
  // A launcher update whose new launcher is the test game, or the given bytes.
  static ReleaseDraft LauncherRelease(const std::string& launcher = TestGameBytes()) {
    ReleaseDraft draft = GameRelease();
    draft.launcherVersion = 7;
    draft.launcher = {"KestovaLauncher.exe", launcher};
    return draft;
  }

  std::filesystem::path InstalledGame(const ReleaseDraft& draft) const {
    return exeDir_ / "game" / draft.commit / "Game.exe";
  }

  std::vector<std::string> Reports() const { return ReportsOf(exeDir_); }

  // The arguments of each start of the test game, in order.
  std::vector<std::vector<std::string>> GameStarts() const {
    std::vector<std::vector<std::string>> starts;
    std::error_code error;
    if (!std::filesystem::exists(record_, error)) return starts;
    std::vector<std::string> args;
    const std::string text = ReadBytes(record_);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      if (line.starts_with("arg=")) args.push_back(line.substr(4));
      if (line == "end") starts.push_back(std::exchange(args, {}));
    }
    return starts;
  }

  std::filesystem::path exeDir_;
  std::filesystem::path exePath_;
  std::filesystem::path served_;
  std::filesystem::path record_;
};

// The options every game start carries, as the launch prepares them for `exeDir`; the session
// log's name changes from start to start, so only its prefix is compared.
inline bool IsGameStart(const std::vector<std::string>& args, const std::filesystem::path& exeDir) {
  return args.size() == 5 && args[0] == "-KtwAlphaUploads" &&
         args[1] == "-UserDir=" + (exeDir / "data" / "runtime").string() &&
         args[4].starts_with("-abslog=" + (exeDir / "data" / "logs" / "session-").string());
}

}  // namespace KestovaLauncher
