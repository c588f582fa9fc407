/*
 * Checks what is particular to POSIX in starting and ending a game: execute permission, and an end
 * by a signal. One fixture calls LaunchGame in the test process, with an unreachable server so
 * that reports stay local. The other runs the whole launcher against a served release and reads
 * the reports from its logs directory.
 */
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

class GameLaunchPosixTest : public LauncherTest {
 protected:
  // Taken before the body replaces the shared setting, which the destructor puts back. Only a view
  // is kept, so the text must outlive the fixture.
  GameLaunchPosixTest() : savedBaseUrl_(TestSettings().serverBaseUrl) {
    TestSettings().serverBaseUrl = UnreachableBaseUrl;
    SetEnv("KESTOVA_TEST_GAME_RECORD", PathToUtf8(GameRecord()));
    WriteBytes(GameExe(), TestGameBytes());
  }
  // KESTOVA_TEST_GAME_EXIT is set by a test, not the constructor; clearing it here also covers a
  // test that an ASSERT ends early.
  ~GameLaunchPosixTest() override {
    TestSettings().serverBaseUrl = savedBaseUrl_;
    UnsetEnv("KESTOVA_TEST_GAME_RECORD");
    UnsetEnv("KESTOVA_TEST_GAME_EXIT");
  }

  fs::path GameExe() const { return ExeDir() / "game" / TestCommit(2) / "Game.exe"; }

 private:
  std::string_view savedBaseUrl_;
};

// Downloaded and copied files carry no execute permission here; the launch gives it.
TEST_F(GameLaunchPosixTest, AGameWithoutExecutePermissionStillStarts) {
  fs::permissions(GameExe(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(LaunchGame(ExeDir(), GameExe()), 0);
  EXPECT_EQ(GameRuns().size(), 1u);
  const fs::perms perms = fs::status(GameExe()).permissions();
  // From mode 0640, execute follows read: owner and group gain it.
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(perms & fs::perms::group_exec, fs::perms::none);
  EXPECT_EQ(perms & fs::perms::others_exec, fs::perms::none);  // others may not even read it
}

// SDL gives a process ended by a signal as the negative signal number.
TEST_F(GameLaunchPosixTest, AGameEndedByASignalIsReportedWithANegativeCode) {
  SetEnv("KESTOVA_TEST_GAME_EXIT", "signal");
  EXPECT_EQ(LaunchGame(ExeDir(), GameExe()), -15);
  const std::vector<Report> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].fields.at("stage"), "game_exit");
  EXPECT_EQ(reports[0].fields.at("error"), "Game exited with code -15");
}

class LauncherGameExitPosixTest : public LauncherTest {};

TEST_F(LauncherGameExitPosixTest, TheLauncherPassesOnTheCodeOfAGameEndedByASignal) {
  const fs::path root = Dir() / "served";
  fs::create_directories(root / "logs");
  const ReleaseDraft draft = GameRelease();
  PublishRelease(root, draft);
  ServeFrom(FileBaseUrl(root));
  SetVariable("KESTOVA_TEST_GAME_EXIT", "signal");

  const Finished run = Run({"--headless"});
  // An exit status keeps only the low eight bits, so -15 arrives as 241, while the report keeps
  // the signed code.
  EXPECT_EQ(run.exitCode, 256 - 15);  // the callback's -15, as a POSIX exit status
  EXPECT_EQ(run.err, "");
  const std::vector<Report> reports = Reports(root / "logs");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].fields.at("error"), "Game exited with code -15");
  EXPECT_EQ(reports[0].fields.at("game_commit"), draft.commit);
}

}  // namespace
}  // namespace KestovaLauncher
