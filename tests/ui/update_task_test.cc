#include "app/update_task.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/ftps_server.h"
#include "support/release_publisher.h"
#include "support/temp_dir.h"
#include "window_files.h"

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
  ReleaseSpec installed;
  InstallBuild(exeDir_, installed);
  ReleaseSpec offered = installed;
  offered.revision = 2;
  offered.launcherVersion = 7;
  offered.launcher.content = std::string(300000, 'L');
  PublishRelease(served_, offered);
  const FileTestServer server(served_);

  std::vector<TaskSnapshot> seen;
  auto task = std::make_unique<UpdateTask>(exeDir_);
  for (;;) {
    seen.push_back(task->Snapshot());
    if (seen.back().result) break;
  }
  const Result final = *Finished(*task).result;
  task.reset();

  EXPECT_EQ(final.error, "");
  EXPECT_EQ(final.launcherVersion, 7u);
  EXPECT_FALSE(final.stagedLauncher.empty());
  EXPECT_EQ(final.gameExecutable, exeDir_ / "game" / installed.commit / "Game.exe");
  EXPECT_EQ(seen.front().progress.text, seen.size() > 1 ? seen.front().progress.text : "");
  for (const TaskSnapshot& snapshot : seen) {
    if (snapshot.result) {
      EXPECT_TRUE(SameResult(*snapshot.result, final)) << snapshot.result->error;
    }
    const std::string& text = snapshot.progress.text;
    EXPECT_TRUE(text == "Checking for updates" || text == "Checking for launcher updates" ||
                text == "Downloading launcher")
        << text;
  }
  EXPECT_EQ(ReportsOf(exeDir_), std::vector<std::string>{});
}

TEST_F(UpdateTaskTest, DestroyingItDuringADownloadCancelsTheJobWithoutAReport) {
  const FtpsTestServer server;
  ReleaseSpec spec;
  spec.files = {{"Game.exe", std::string(400000, 'g')}};
  PublishRelease(server.Root(), spec);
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
  EXPECT_FALSE(fs::exists(exeDir_ / "game" / spec.commit));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.ReceivedCommands().size(), commands);
  EXPECT_EQ(ReportsOf(exeDir_), std::vector<std::string>{});
}

}  // namespace
}  // namespace KestovaLauncher
