#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/launcher_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

class JournalWiringTest : public LauncherTest {};

// In headless mode a game that cannot start reaches the main callback.
TEST_F(JournalWiringTest, AFailureInsideTheRunIsReportedAndEndsTheJournal) {
  ReleaseDraft draft = GameRelease();
  draft.files[0].content = "not a program";
  InstallBuild(ExeDir(), draft);
  ServeFrom(UnreachableBaseUrl);
  // Headless: no message box, which on a display the test may have would wait for a click.
  if (const char* display = std::getenv("DISPLAY")) SetVariable("DISPLAY", display);

  const Finished run = Run({"--headless"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("Could not start the executable. ")) << run.err;

  std::vector<std::string> stages;
  std::string launcherError;
  for (const Report& report : Reports()) {
    stages.push_back(report.fields.at("stage"));
    if (stages.back() == "launcher") {
      launcherError = report.fields.at("error");
      EXPECT_FALSE(report.fields.contains("game_commit"));
    }
  }
  std::sort(stages.begin(), stages.end());
  EXPECT_EQ(stages, (std::vector<std::string>{"check_release", "launcher"}));
  EXPECT_EQ(launcherError, lines.back());
  EXPECT_FALSE(fs::exists(Journal()));
}

TEST_F(JournalWiringTest, AKilledLauncherLeavesItsJournalForTheNextStart) {
  const fs::path root = Dir() / "served";
  PublishRelease(root, GameRelease());
  ServeFrom(FileBaseUrl(root));
  const fs::path gate = Dir() / "end-the-game";
  SetVariable("KESTOVA_TEST_GAME_WAIT", PathToUtf8(gate));

  auto launcher = Start({"--headless"});
  for (int i = 0; i < 6000 && GameRuns().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(GameRuns().size(), 1u);
  const std::string journal = ReadBytes(Journal());
  EXPECT_NE(journal.find("stage=launcher session\n"), std::string::npos) << journal;
  launcher->Kill();
  WriteBytes(gate, "");  // the game outlives its launcher; let it end
  ASSERT_EQ(ReadBytes(Journal()), journal);

  // The next start keeps it as a pending report; unsent, with no server to take it.
  ServeFrom(UnreachableBaseUrl);
  EXPECT_EQ(Run({"--headless"}).exitCode, 0);
  int kept = 0;
  for (const Report& report : Reports()) kept += report.text == journal;
  EXPECT_EQ(kept, 1);
  EXPECT_FALSE(fs::exists(Journal()));
}

}  // namespace
}  // namespace KestovaLauncher
