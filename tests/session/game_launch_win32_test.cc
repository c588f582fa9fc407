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

}  // namespace
}  // namespace KestovaLauncher
