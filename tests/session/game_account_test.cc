#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/launcher_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

struct AccountCase {
  const char* name;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> accountFile;
  std::string expectedUser;
  std::string expectedPassword;
  // The lines the launcher writes to standard error, in order.
  std::vector<std::string> err;
};

class GameAccountTest : public LauncherTest {};

TEST_F(GameAccountTest, TheGameGetsTheAccountOfTheTransfers) {
  const std::string fallback = "Using the public diagnostics account for the installed game.";
  const std::string halfSet = "Set both FTPS account override variables, or clear both.";
  const std::vector<AccountCase> cases = {
      {"public", std::nullopt, std::nullopt, std::nullopt, "kestova-alpha", "test-account-password-x", {}},
      {"tester file", std::nullopt, std::nullopt, "tester\r\nsecret words\n", "tester", "secret words", {}},
      {"override variables", "override-user", "override-pass", "tester\nsecret\n", "override-user",
       "override-pass", {}},
      // The update fails on the half-set pair; the installed game still runs, with the public
      // account in both variables, its copy of the set one replaced.
      {"half-set override", "half-user", std::nullopt, std::nullopt, "kestova-alpha",
       "test-account-password-x", {halfSet, fallback}},
      {"half-set override, empty user", "", "lonely-pass", std::nullopt, "kestova-alpha",
       "test-account-password-x", {halfSet, fallback}},
      {"broken tester file", std::nullopt, std::nullopt, "one line only", "kestova-alpha",
       "test-account-password-x", {"The optional tester account needs two lines.", fallback}},
  };
  const fs::path root = Dir() / "served";
  const ReleaseDraft draft = GameRelease();
  PublishRelease(root, draft);
  ServeFrom(FileBaseUrl(root));
  InstallBuild(ExeDir(), draft);

  for (const AccountCase& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove(GameRecord());
    fs::remove(ExeDir() / "launcher-account.txt");
    if (row.accountFile) WriteBytes(ExeDir() / "launcher-account.txt", *row.accountFile);
    SetVariable("KTW_FTPS_USERNAME", row.user);
    SetVariable("KTW_FTPS_PASSWORD", row.password);

    const Finished run = Run({"--headless"});
    EXPECT_EQ(run.exitCode, 0);
    // A failed update also writes a report, which cannot be sent over the same account.
    std::vector<std::string> err;
    for (const std::string& line : Lines(run.err))
      if (line != "Launcher diagnostics are pending.") err.push_back(line);
    EXPECT_EQ(err, row.err) << run.err;
    const std::vector<GameRun> games = GameRuns();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].user, row.expectedUser);
    EXPECT_EQ(games[0].password, row.expectedPassword);
  }
}

}  // namespace
}  // namespace KestovaLauncher
