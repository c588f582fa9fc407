#include "session/game_launch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/environment.h"
#include "support/launcher_fixture.h"
#include "support/test_settings.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

// 0xC0000005, the status of a game that crashed on an access violation: its top bit is set.
constexpr int CrashStatus = -1073741819;

class GameLaunchWin32Test : public LauncherTest {};

TEST_F(GameLaunchWin32Test, ACrashStatusIsReportedAndReturnedAsANegativeCode) {
  const std::string_view savedBaseUrl = TestSettings().serverBaseUrl;
  TestSettings().serverBaseUrl = UnreachableBaseUrl;
  SetEnv("KESTOVA_TEST_GAME_RECORD", PathToUtf8(GameRecord()));
  SetEnv("KESTOVA_TEST_GAME_EXIT", std::to_string(CrashStatus));
  const fs::path game = ExeDir() / "game" / TestCommit(2) / "Game.exe";
  WriteBytes(game, TestGameBytes());

  const int code = LaunchGame(ExeDir(), game);
  TestSettings().serverBaseUrl = savedBaseUrl;
  UnsetEnv("KESTOVA_TEST_GAME_EXIT");
  UnsetEnv("KESTOVA_TEST_GAME_RECORD");

  EXPECT_EQ(code, CrashStatus);
  const std::vector<Report> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].fields.at("error"), "Game exited with code -1073741819");
}

TEST_F(GameLaunchWin32Test, TheLauncherPassesOnACrashStatus) {
  const fs::path root = Dir() / "served";
  fs::create_directories(root / "logs");
  PublishRelease(root, GameRelease());
  ServeFrom(FileBaseUrl(root));
  SetVariable("KESTOVA_TEST_GAME_EXIT", std::to_string(CrashStatus));
  const Finished run = Run({"--headless"});
  EXPECT_EQ(run.exitCode, CrashStatus);
  EXPECT_EQ(run.err, "");
  const std::vector<Report> reports = Reports(root / "logs");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].fields.at("error"), "Game exited with code -1073741819");
}

// A scheduler, or a shortcut of another program, may start the launcher without standard
// handles; the game it starts must not need them.
TEST_F(GameLaunchWin32Test, ALauncherWithoutStandardHandlesStartsItsGame) {
  const fs::path root = Dir() / "served";
  fs::create_directories(root / "logs");
  PublishRelease(root, GameRelease());
  ServeFrom(FileBaseUrl(root));
  SetVariable("KESTOVA_TEST_GAME_EXIT", "5");
  const fs::path parent = TestLauncherPath().parent_path() / KESTOVA_HANDLELESS_START;
  // The launcher's input, output and error, as handleless_start gives them.
  const std::vector<std::vector<std::string>> rows = {
      {"null", "null", "null"},
      {"invalid", "invalid", "invalid"},
      {"stale", "stale", "stale"},
      {"nul", "nul", "null"},     // only the error stream is missing
      {"nul", "stale", "nul"},    // only the output stream is
      {"null", "nul", "nul"},     // only the input stream is
  };
  for (const std::vector<std::string>& handles : rows) {
    std::vector<std::string> args = handles;
    const std::string row = args[0] + " " + args[1] + " " + args[2];
    args.insert(args.end(), {PathToUtf8(ExePath()), "--headless"});
    const std::size_t before = GameRuns().size();
    const Finished run = StartProgram(parent, args)->Wait();
    EXPECT_EQ(run.exitCode, 5) << row;
    EXPECT_EQ(run.err, "") << row;
    const std::vector<GameRun> runs = GameRuns();
    EXPECT_EQ(runs.size(), before + 1) << row;
    if (runs.size() > before) {
      EXPECT_EQ(runs.back().args.size(), 5u) << row;
    }
  }
}

}  // namespace
}  // namespace KestovaLauncher
