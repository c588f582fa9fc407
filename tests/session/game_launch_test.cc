/*
 * Runs LaunchGame inside the test process and checks what the game received, what the launch left
 * on disk and what was reported. The fixture installs a test game that notes its arguments,
 * directory and account in the file GameRecord() names, and GameRuns() gives those notes back.
 * Tests steer the game through environment variables set before the launch. These variables and
 * the server address belong to the whole process, so the fixture sets them up and restores or
 * clears them around each test.
 */
#include "session/game_launch.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/environment.h"
#include "support/launcher_fixture.h"
#include "support/message_of.h"
#include "support/test_settings.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// LaunchGame in this process, on the test game installed as a build's executable in a
// subdirectory of the build.
class GameLaunchTest : public LauncherTest {
 protected:
  GameLaunchTest() : savedBaseUrl_(TestSettings().serverBaseUrl) {
    // Reports stay where the test can read them.
    TestSettings().serverBaseUrl = UnreachableBaseUrl;
    SetEnv("KESTOVA_TEST_GAME_RECORD", PathToUtf8(GameRecord()));
    // An account set in the surrounding environment would otherwise replace the public one that
    // the tests expect, and a leftover exit code would change how the game ends.
    for (const char* name : {"KESTOVA_TEST_GAME_EXIT", "KTW_FTPS_USERNAME", "KTW_FTPS_PASSWORD"}) UnsetEnv(name);
    InstallGame();
  }
  ~GameLaunchTest() override {
    TestSettings().serverBaseUrl = savedBaseUrl_;
    for (const char* name : {"KESTOVA_TEST_GAME_RECORD", "KESTOVA_TEST_GAME_EXIT"}) UnsetEnv(name);
  }

  // GameExe() follows ExeDir(), so this has to run again after MoveLauncherTo.
  void InstallGame() { WriteBytes(GameExe(), TestGameBytes()); }
  fs::path GameExe() const { return ExeDir() / "game" / TestCommit(4) / "bin" / "Game.exe"; }

 private:
  std::string_view savedBaseUrl_;
};

TEST_F(GameLaunchTest, RunsTheGameInItsDirectoryWithTheFiveOptions) {
  EXPECT_EQ(LaunchGame(ExeDir(), GameExe()), 0);
  const std::vector<GameRun> runs = GameRuns();
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<std::string> expected = ExpectedOptionPrefixes(ExeDir());
  ASSERT_EQ(runs[0].args.size(), 5u);
  // The fifth option, the log path, is only known up to a prefix, so it is compared apart from the
  // other four.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(runs[0].args[i], expected[i]);
  EXPECT_THAT(runs[0].args[4], StartsWith(expected[4]));
  EXPECT_EQ(runs[0].cwd, PathToUtf8(GameExe().parent_path()));
  EXPECT_EQ(runs[0].user, "kestova-alpha");
  EXPECT_EQ(runs[0].password, "test-account-password-x");
  for (const char* dir : {"saves", "settings", "logs", "runtime"})
    EXPECT_TRUE(fs::is_directory(ExeDir() / "data" / dir)) << dir;
  EXPECT_FALSE(fs::exists(GameExe().parent_path() / "data"));
  EXPECT_TRUE(Reports().empty());  // exit code 0
}

TEST_F(GameLaunchTest, ANonZeroExitCodeIsReportedAndReturned) {
  SetEnv("KESTOVA_TEST_GAME_EXIT", "3");
  // An older log lies in the same directory, so the report's game_log has to be picked and not
  // merely found.
  WriteBytes(ExeDir() / "data" / "logs" / "older.log", "not this session's");
  EXPECT_EQ(LaunchGame(ExeDir(), GameExe()), 3);
  const std::vector<Report> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].fields.at("stage"), "game_exit");
  EXPECT_EQ(reports[0].fields.at("error"), "Game exited with code 3");
  EXPECT_EQ(reports[0].fields.at("game_commit"), TestCommit(4));  // the build's, not "bin"
  EXPECT_THAT(reports[0].fields.at("game_log"), StartsWith("session-"));
}

TEST_F(GameLaunchTest, TheDirectoriesThatExistAreKept) {
  WriteBytes(ExeDir() / "data" / "saves" / "slot1.sav", "progress");
  WriteBytes(ExeDir() / "data" / "settings" / "GameUserSettings.ini", "[settings]");
  EXPECT_EQ(LaunchGame(ExeDir(), GameExe()), 0);
  EXPECT_EQ(ReadBytes(ExeDir() / "data" / "saves" / "slot1.sav"), "progress");
  EXPECT_EQ(ReadBytes(ExeDir() / "data" / "settings" / "GameUserSettings.ini"), "[settings]");
}

TEST_F(GameLaunchTest, AFileNamedLogsStopsTheLaunchBeforeTheGame) {
  WriteBytes(ExeDir() / "data" / "logs", "a file");
  // The directories are made in the order saves, settings, logs, runtime. The file in the way of
  // the third stops the launch there: the first two exist, runtime does not, and no game has run.
  EXPECT_THAT(MessageOf([&] { LaunchGame(ExeDir(), GameExe()); }), HasSubstr("create_directories"));
  EXPECT_TRUE(fs::is_directory(ExeDir() / "data" / "saves"));
  EXPECT_TRUE(fs::is_directory(ExeDir() / "data" / "settings"));
  EXPECT_FALSE(fs::exists(ExeDir() / "data" / "runtime"));
  EXPECT_TRUE(GameRuns().empty());
}

TEST_F(GameLaunchTest, AMissingExecutableIsNotStartedAndNotReported) {
  fs::remove(GameExe());
  // A start that fails throws, and unlike a game that ends with a non-zero code it leaves no
  // report.
  EXPECT_THAT(MessageOf([&] { LaunchGame(ExeDir(), GameExe()); }),
              StartsWith("Could not start the executable. "));
  EXPECT_FALSE(fs::exists(ReportsDir()));
}

TEST_F(GameLaunchTest, AHalfSetOverrideGivesTheGameThePublicAccount) {
  SetEnv("KTW_FTPS_USERNAME", "half-user");
  ::testing::internal::CaptureStderr();
  const int code = LaunchGame(ExeDir(), GameExe());
  const std::string err = ::testing::internal::GetCapturedStderr();
  UnsetEnv("KTW_FTPS_USERNAME");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err, "Using the public diagnostics account for the installed game.\n");
  const std::vector<GameRun> runs = GameRuns();
  ASSERT_EQ(runs.size(), 1u);
  // The user name that was set must not be paired with the public password, so both halves come
  // from the public account.
  EXPECT_EQ(runs[0].user, "kestova-alpha");
  EXPECT_EQ(runs[0].password, "test-account-password-x");
}

TEST_F(GameLaunchTest, ALauncherDirectoryBeyondAsciiReachesTheGameAsUtf8) {
  MoveLauncherTo(Dir() / fs::path(u8"Spiele \u00e4\u00f6\u00fc \u65e5\u672c"));
  InstallGame();
  EXPECT_EQ(LaunchGame(ExeDir(), GameExe()), 0);
  const std::vector<GameRun> runs = GameRuns();
  ASSERT_EQ(runs.size(), 1u);
  const std::string utf8Dir = PathToUtf8(ExeDir());
  // Spelled out as bytes because the other expected values come from PathToUtf8 itself; U+00E4,
  // for one, is c3 a4.
  EXPECT_THAT(utf8Dir, HasSubstr("Spiele \xc3\xa4\xc3\xb6\xc3\xbc \xe6\x97\xa5\xe6\x9c\xac"));
  EXPECT_EQ(runs[0].args[1], "-UserDir=" + PathToUtf8(ExeDir() / "data" / "runtime"));
  EXPECT_THAT(runs[0].args[4], StartsWith("-abslog=" + utf8Dir));
  EXPECT_EQ(runs[0].cwd, PathToUtf8(GameExe().parent_path()));
}

// The handoff's kind of start: in the background, without an environment of its own.
TEST_F(GameLaunchTest, ABackgroundStartRunsOnAfterItsHandleIsReleased) {
  const fs::path gate = Dir() / "gate";
  SetEnv("KESTOVA_TEST_GAME_WAIT", PathToUtf8(gate));
  // With no environment passed, the child gets SDL's, which SDL fills once and does not update
  // when the process environment changes. So both are set.
  SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "KESTOVA_TEST_GAME_RECORD", PathToUtf8(GameRecord()).c_str(), true);
  SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "KESTOVA_TEST_GAME_WAIT", PathToUtf8(gate).c_str(), true);
  StartProcess(GameExe(), {"--resume-launcher"}, true, nullptr).reset();
  // The child got its environment when it started, so the variables can go before it has read
  // them.
  UnsetEnv("KESTOVA_TEST_GAME_WAIT");
  SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), "KESTOVA_TEST_GAME_WAIT");
  SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), "KESTOVA_TEST_GAME_RECORD");

  // It notes its start, then waits for the gate: it is alive with its handle gone.
  for (int i = 0; i < 6000 && GameRuns().empty(); ++i) SDL_Delay(10);
  const std::vector<GameRun> runs = GameRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, std::vector<std::string>{"--resume-launcher"});
  EXPECT_EQ(runs[0].cwd, PathToUtf8(GameExe().parent_path()));
  // The game is still waiting for this file; creating it lets the game end.
  WriteBytes(gate, "");
}

}  // namespace
}  // namespace KestovaLauncher
