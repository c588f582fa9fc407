#include "session/game_launch.h"

#include <algorithm>
#include <string>
#include <utility>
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

// LaunchGame in this process, with variables of the account's names in other cases.
class GameEnvironmentWin32Test : public LauncherTest {
 protected:
  GameEnvironmentWin32Test() : savedBaseUrl_(TestSettings().serverBaseUrl) {
    TestSettings().serverBaseUrl = UnreachableBaseUrl;
    SetEnv("KESTOVA_TEST_GAME_RECORD", PathToUtf8(GameRecord()));
    WriteBytes(GameExe(), TestGameBytes());
  }
  ~GameEnvironmentWin32Test() override {
    TestSettings().serverBaseUrl = savedBaseUrl_;
    UnsetEnv("KESTOVA_TEST_GAME_RECORD");
  }

  fs::path GameExe() const { return ExeDir() / "game" / TestCommit(2) / "Game.exe"; }

 private:
  std::string_view savedBaseUrl_;
};

TEST_F(GameEnvironmentWin32Test, TheAccountVariablesReplaceTheirNamesInAnyCase) {
  using Variables = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Variables launcher;
    std::vector<std::string> game;
  };
  const std::vector<Case> cases = {
      // Half an override, so the public account, and the user's value must not stay beside it.
      {{{"Ktw_Ftps_Password", "user-secret"}},
       {"KTW_FTPS_PASSWORD=test-account-password-x", "KTW_FTPS_USERNAME=kestova-alpha"}},
      // An override in other cases is the account; the game gets it under the launcher's names.
      {{{"ktw_ftps_username", "tester"}, {"Ktw_Ftps_Password", "tester-secret"}},
       {"KTW_FTPS_PASSWORD=tester-secret", "KTW_FTPS_USERNAME=tester"}},
      {{{"KTW_FTPS_USERNAME", "tester"}, {"KTW_FTPS_PASSWORD", "tester-secret"}},
       {"KTW_FTPS_PASSWORD=tester-secret", "KTW_FTPS_USERNAME=tester"}},
      // Other names stay, however close.
      {{{"Ktw_Ftps_User", "kept"}, {"ktw_ftps_password_hint", "kept too"}},
       {"KTW_FTPS_PASSWORD=test-account-password-x", "KTW_FTPS_USERNAME=kestova-alpha",
        "Ktw_Ftps_User=kept", "ktw_ftps_password_hint=kept too"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const auto& [name, value] : cases[i].launcher) SetEnv(name.c_str(), value);
    ::testing::internal::CaptureStderr();  // the note of a half-set override
    const int code = LaunchGame(ExeDir(), GameExe());
    ::testing::internal::GetCapturedStderr();
    for (const auto& [name, value] : cases[i].launcher) UnsetEnv(name.c_str());

    EXPECT_EQ(code, 0) << "case " << i;
    const std::vector<GameRun> runs = GameRuns();
    ASSERT_EQ(runs.size(), i + 1);
    std::vector<std::string> expected = cases[i].game;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(runs[i].accountVariables, expected) << "case " << i;
  }
}

}  // namespace
}  // namespace KestovaLauncher
