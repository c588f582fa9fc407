/*
 * Starts launchers on one directory and checks who gets its lock. A gate file that does not exist
 * yet keeps the first launcher's game open, so the lock stays taken until the test writes that
 * file. A second launcher meanwhile fails at once or, with "--resume-launcher", keeps trying for a
 * while; elapsed time tells the two apart. The last tests cover a lock path that is left over or
 * cannot be opened.
 */
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/launcher_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The resuming launcher's 60 retries of 50 ms: a refusal that came sooner did not retry.
constexpr auto RetryTime = std::chrono::milliseconds(3000);
const std::string AlreadyRunningLine = "The launcher or game is already running.\n";

class LauncherLockTest : public LauncherTest {
 protected:
  LauncherLockTest() {
    const fs::path root = Dir() / "served";
    PublishRelease(root, GameRelease());
    ServeFrom(FileBaseUrl(root));
    SetVariable("KESTOVA_TEST_GAME_WAIT", PathToUtf8(GameGate()));
  }

  fs::path GameGate() const { return Dir() / "end-the-game"; }
  // The gate stays once written, so a game started later, such as the resumed launcher's, ends
  // without another call.
  void EndTheGame() const { WriteBytes(GameGate(), ""); }

  // A first launcher that holds the lock while its game runs.
  std::unique_ptr<ChildProcess> StartFirstLauncher() {
    auto first = Start({"--headless"});
    // Waits up to 6000 * 10 ms, one minute. The lock is taken before the game starts, so a
    // recorded game means that it is held.
    for (int i = 0; i < 6000 && GameRuns().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(GameRuns().size(), 1u) << "the first launcher's game did not start";
    return first;
  }
};

TEST_F(LauncherLockTest, ASecondLauncherFailsAtOnce) {
  auto first = StartFirstLauncher();
  const auto start = Clock::now();
  const Finished second = Run({"--headless"});
  EXPECT_LT(Clock::now() - start, RetryTime);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, AlreadyRunningLine);

  EndTheGame();
  EXPECT_EQ(first->Wait().exitCode, 0);
  EXPECT_EQ(GameRuns().size(), 1u);
  EXPECT_TRUE(Reports().empty());  // the lock comes before the journal and the reports
}

TEST_F(LauncherLockTest, AResumingLauncherWaitsForTheFirstToEnd) {
  auto first = StartFirstLauncher();
  auto second = Start({"--resume-launcher", "--headless"});
  // One second is about 20 of the 60 retries: enough to meet the held lock, and early enough for a
  // later retry to get it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EndTheGame();
  EXPECT_EQ(first->Wait().exitCode, 0);
  const Finished resumed = second->Wait();
  EXPECT_EQ(resumed.exitCode, 0);
  EXPECT_EQ(resumed.err, "");
  EXPECT_EQ(GameRuns().size(), 2u);
}

TEST_F(LauncherLockTest, AResumingLauncherGivesUpAfterItsRetries) {
  auto first = StartFirstLauncher();
  const auto start = Clock::now();
  const Finished second = Run({"--resume-launcher", "--headless"});
  EXPECT_GE(Clock::now() - start, RetryTime);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.err, AlreadyRunningLine);
  // Not earlier: an ended game would free the lock during the retries.
  EndTheGame();
  EXPECT_EQ(first->Wait().exitCode, 0);
}

TEST_F(LauncherLockTest, AStaleLockFileBlocksNobody) {
  WriteBytes(ExeDir() / "launcher.lock", "left behind");
  // Run blocks until the launcher ends, so the gate has to be there first.
  EndTheGame();
  const Finished run = Run({"--headless"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(GameRuns().size(), 1u);
  EXPECT_EQ(ReadBytes(ExeDir() / "launcher.lock"), "left behind");
}

// Not contention: no retry mends it, so even a resuming launcher fails at once, and with the
// system's reason rather than "already running".
TEST_F(LauncherLockTest, ALockFileThatCannotBeOpenedFailsAtOnce) {
  fs::create_directories(ExeDir() / "launcher.lock");
  const auto start = Clock::now();
  const Finished run = Run({"--resume-launcher", "--headless"});
  EXPECT_LT(Clock::now() - start, RetryTime);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err, AlreadyRunningLine);
  EXPECT_NE(run.err.find("launcher.lock"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(ExeDir() / "data"));  // no journal, no report
  EXPECT_TRUE(GameRuns().empty());
}

}  // namespace
}  // namespace KestovaLauncher
