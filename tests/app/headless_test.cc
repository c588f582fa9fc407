/*
 * Runs the launcher as a child process with "--headless" and judges it from outside, by its exit
 * code, its two output streams, the files it leaves and what the started game recorded. A test
 * first chooses what the launcher finds as its server: an FTPS server, a served directory or an
 * unreachable address. It may also install a build or set variables. These steps come before Run,
 * which returns once the launcher has ended; GameRuns and Reports are read after that.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/ftps_server.h"
#include "support/launcher_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

class HeadlessTest : public LauncherTest {
 protected:
  // A served directory whose "logs/" takes uploaded reports, as the FTPS server's does.
  fs::path ServeDirectory() {
    const fs::path root = Dir() / "served";
    fs::create_directories(root / "logs");
    ServeFrom(FileBaseUrl(root));
    return root;
  }

  // Compares the game's command line with the expected one, whose last entry is just the beginning
  // of the session log's path, since the time in its name differs between runs. A failed ASSERT
  // leaves this helper but not the test that called it.
  void ExpectGameOptions(const GameRun& run) const {
    const std::vector<std::string> expected = ExpectedOptionPrefixes(ExeDir());
    ASSERT_EQ(run.args.size(), expected.size());
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) EXPECT_EQ(run.args[i], expected[i]);
    const std::string& log = run.args.back();
    ASSERT_TRUE(log.starts_with(expected.back())) << log;
    ASSERT_TRUE(log.ends_with(".log")) << log;
    // The 4 is the length of ".log": for a prefix "a/session-" of 10 characters and a log
    // "a/session-1700.log" of 18, 18 - 10 - 4 leaves "1700".
    const std::string time = log.substr(expected.back().size(), log.size() - expected.back().size() - 4);
    EXPECT_FALSE(time.empty());
    EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos) << log;
    EXPECT_NE(time.front(), '0') << log;
  }
};

TEST_F(HeadlessTest, AFreshInstallOverFtpsEndsInTheGame) {
  FtpsTestServer server;
  const ReleaseDraft draft = GameRelease();
  const PublishedRelease published = PublishRelease(server.Root(), draft);
  ServeFrom(server.BaseUrl(), PathToUtf8(server.CaFile()));

  const Finished run = Run({"--headless"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");  // nothing while it updates, nothing after
  EXPECT_EQ(run.err, "");

  const std::vector<GameRun> games = GameRuns();
  ASSERT_EQ(games.size(), 1u);
  ExpectGameOptions(games[0]);
  EXPECT_EQ(games[0].cwd, PathToUtf8(ExeDir() / "game" / draft.commit / "bin"));
  EXPECT_EQ(games[0].user, "kestova-alpha");
  EXPECT_EQ(games[0].password, "test-account-password-x");

  // The saved state is the published signed text byte for byte, so writing it out in another
  // layout would fail here.
  EXPECT_EQ(ReadBytes(ExeDir() / "game" / "current.json"), published.signedText);
  EXPECT_EQ(ReadBytes(ExeDir() / "game" / draft.commit / "content" / "level.pak"), "level one");
  for (const char* dir : {"saves", "settings", "logs", "runtime"})
    EXPECT_TRUE(fs::is_directory(ExeDir() / "data" / dir)) << dir;
  EXPECT_FALSE(fs::exists(Journal()));
  EXPECT_TRUE(Reports(server.LogsDir()).empty());
}

TEST_F(HeadlessTest, ExitsWithTheGamesCodeAndReportsIt) {
  const fs::path root = ServeDirectory();
  const ReleaseDraft draft = GameRelease();
  PublishRelease(root, draft);
  SetVariable("KESTOVA_TEST_GAME_EXIT", "3");

  const Finished run = Run({"--headless"});
  // A game that fails is no launcher error: its code passes through and stderr stays empty, while
  // the uploaded report carries the failure.
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(GameRuns().size(), 1u);

  const std::vector<Report> reports = Reports(root / "logs");
  ASSERT_EQ(reports.size(), 1u);
  const auto& fields = reports[0].fields;
  EXPECT_EQ(fields.at("stage"), "game_exit");
  EXPECT_EQ(fields.at("error"), "Game exited with code 3");
  EXPECT_EQ(fields.at("game_commit"), draft.commit);
  const std::string log = GameRuns()[0].args.back();
  // The report names the log without its directories; rfind takes the last "session-", so an
  // earlier one in a directory name does no harm.
  EXPECT_EQ(fields.at("game_log"), log.substr(log.rfind("session-")));
}

TEST_F(HeadlessTest, AnUnreachableServerWithNothingInstalledEndsWithOne) {
  ServeFrom(UnreachableBaseUrl);
  // A message box would wait for a click on a display that the test may have.
  if (const char* display = std::getenv("DISPLAY")) SetVariable("DISPLAY", display);

  const Finished run = Run({"--headless"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(GameRuns().empty());

  const std::vector<Report> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].fields.at("stage"), "check_release");
  const std::string error = reports[0].fields.at("error");
  EXPECT_TRUE(error.starts_with("Release download failed. ")) << error;
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_FALSE(lines.empty());
  // The report could not be sent either; the job's error comes last.
  EXPECT_EQ(lines.back(), error) << run.err;
  EXPECT_FALSE(fs::exists(Journal()));
}

TEST_F(HeadlessTest, AnUnreachableServerWithACompleteBuildRunsTheInstalledGame) {
  const ReleaseDraft draft = GameRelease();
  InstallBuild(ExeDir(), draft);
  ServeFrom(UnreachableBaseUrl);
  SetVariable("KESTOVA_TEST_GAME_EXIT", "5");

  const Finished run = Run({"--headless"});
  // 5 is the game's code; the failed update would have ended with 1 had nothing been installed.
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.out, "");
  // The job's error; the reports of the job and of the game's exit code stay unsent.
  std::vector<std::string> lines;
  // How often the pending notice is printed is left open; with it filtered out, exactly one line
  // must remain.
  for (const std::string& line : Lines(run.err))
    if (line != "Launcher diagnostics are pending.") lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_TRUE(lines[0].starts_with("Release download failed. ")) << run.err;

  const std::vector<GameRun> games = GameRuns();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].cwd, PathToUtf8(ExeDir() / "game" / draft.commit / "bin"));
}

TEST_F(HeadlessTest, AnUpToDateBuildStartsAgainWithAFreshSessionLog) {
  const fs::path root = ServeDirectory();
  PublishRelease(root, GameRelease());
  ASSERT_EQ(Run({"--headless"}).exitCode, 0);
  // The repeated option must be accepted as if given once.
  const Finished again = Run({"--headless", "--headless"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.err, "");
  const std::vector<GameRun> games = GameRuns();
  ASSERT_EQ(games.size(), 2u);
  ExpectGameOptions(games[1]);
  // Two starts close together still need two log names, so a time too coarse to tell them apart
  // fails here.
  EXPECT_NE(games[0].args.back(), games[1].args.back());
}

}  // namespace
}  // namespace KestovaLauncher
