#include "session/update_task.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/ftps_server.h"
#include "support/release_publisher.h"
#include "support/temp_dir.h"
#include "support/window_files.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using Internal::TaskSnapshot;
using Internal::UpdateTask;

bool SameResult(const Result& a, const Result& b) {
  return a.gameExecutable == b.gameExecutable && a.stagedLauncher == b.stagedLauncher &&
         a.launcherVersion == b.launcherVersion && a.error == b.error;
}

// Snapshots until the task has a result; fails the test after a minute.
TaskSnapshot Finished(const UpdateTask& task) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    TaskSnapshot snapshot = task.Snapshot();
    if (snapshot.result || std::chrono::steady_clock::now() > deadline) return snapshot;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class UpdateTaskTest : public TempDirTest {
 protected:
  UpdateTaskTest() : exeDir_(Dir() / "launcher"), served_(Dir() / "served") {
    fs::create_directories(exeDir_);
    fs::create_directories(served_);
  }

  fs::path exeDir_;
  fs::path served_;
};

TEST_F(UpdateTaskTest, BeforeTheJobReportsItShowsCheckingForUpdatesWithoutABar) {
  // A file where the game directory belongs fails the job before its first report, so every
  // snapshot shows the task's own start value.
  WriteBytes(exeDir_ / "game", "not a directory");
  const FileTestServer server(served_);
  UpdateTask task(exeDir_);
  const TaskSnapshot first = task.Snapshot();
  EXPECT_EQ(first.progress.text, "Checking for updates");
  EXPECT_EQ(first.progress.value, -1.0);

  const TaskSnapshot last = Finished(task);
  ASSERT_TRUE(last.result);
  EXPECT_EQ(last.result->error, "Launcher directory is obstructed: game.");
  EXPECT_EQ(last.progress.text, "Checking for updates");
  EXPECT_EQ(last.progress.value, -1.0);
}

TEST_F(UpdateTaskTest, ASnapshotHoldsNoResultOrTheWholeResult) {
  // A launcher update after a complete installed build: all four fields of the result are set.
  ReleaseDraft installed;
  InstallBuild(exeDir_, installed);
  ReleaseDraft offered = installed;
  offered.revision = 2;
  offered.launcherVersion = 7;
  offered.launcher.content = std::string(300000, 'L');
  PublishRelease(served_, offered);
  const FileTestServer server(served_);

  // Snapshots as fast as they come while the job runs: the first with a result must already
  // hold all of it, and it never changes afterwards.
  std::set<std::string> texts;
  auto task = std::make_unique<UpdateTask>(exeDir_);
  TaskSnapshot snapshot = task->Snapshot();
  for (; !snapshot.result; snapshot = task->Snapshot()) texts.insert(snapshot.progress.text);
  const Result first = *snapshot.result;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const Result later = *task->Snapshot().result;
  task.reset();

  EXPECT_EQ(first.error, "");
  EXPECT_EQ(first.launcherVersion, 7u);
  EXPECT_EQ(first.stagedLauncher.filename(), "KestovaLauncher.exe");
  EXPECT_EQ(first.gameExecutable, exeDir_ / "game" / installed.commit / "Game.exe");
  EXPECT_TRUE(SameResult(first, later));
  for (const std::string& text : texts)
    EXPECT_TRUE(text == "Checking for updates" || text == "Checking for launcher updates" ||
                text == "Downloading launcher")
        << text;
  EXPECT_EQ(ReportsOf(exeDir_), std::vector<std::string>{});
}

TEST_F(UpdateTaskTest, DestroyingItDuringADownloadCancelsTheJobWithoutAReport) {
  const FtpsTestServer server;
  ReleaseDraft draft;
  draft.files = {{"Game.exe", std::string(400000, 'g')}};
  PublishRelease(server.Root(), draft);
  FtpsFaults faults;
  faults.stallAfterBytes = 100000;
  server.SetFaults(faults);

  auto task = std::make_unique<UpdateTask>(exeDir_);
  // Wait until the game file has begun to arrive and then went silent.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  TaskSnapshot snapshot = task->Snapshot();
  while (!(snapshot.progress.text == "Downloading game   1/1" && snapshot.progress.value > 0) &&
         !snapshot.result && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    snapshot = task->Snapshot();
  }
  ASSERT_FALSE(snapshot.result) << snapshot.result->error;
  ASSERT_EQ(snapshot.progress.text, "Downloading game   1/1");
  EXPECT_GT(snapshot.progress.value, 0.0);
  EXPECT_LT(snapshot.progress.value, 1.0);

  task.reset();
  // The worker has ended: the job wrote no report on its way out, and nothing is left running
  // to write one later or to ask the server for more.
  const std::size_t commands = server.ReceivedCommands().size();
  EXPECT_EQ(ReportsOf(exeDir_), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(exeDir_ / "game" / draft.commit));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.ReceivedCommands().size(), commands);
  EXPECT_EQ(ReportsOf(exeDir_), std::vector<std::string>{});
}

}  // namespace
}  // namespace KestovaLauncher
