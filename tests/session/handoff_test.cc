#include "session/handoff.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/environment.h"
#include "support/failing_renames.h"
#include "support/ftps_server.h"
#include "support/launcher_fixture.h"
#include "support/message_of.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The handoff in this process: the "running launcher" is a file of text, the staged one the
// test game, which notes how it was started.
class HandoffTest : public LauncherTest {
 public:
  fs::path Staged() const { return ExeDir() / "game" / "launcher-update" / "KestovaLauncher.exe"; }
  fs::path Previous() const { return fs::path(ExePath()) += ".previous"; }

 protected:
  HandoffTest() {
    // Without an environment of its own the new launcher gets this process's, as SDL sees it.
    const std::string record = PathToUtf8(GameRecord());
    SetEnv("KESTOVA_TEST_GAME_RECORD", record);
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "KESTOVA_TEST_GAME_RECORD", record.c_str(), true);
    WriteBytes(ExePath(), OldLauncher);
    WriteBytes(Staged(), TestGameBytes());
  }
  ~HandoffTest() override {
    UnsetEnv("KESTOVA_TEST_GAME_RECORD");
    SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), "KESTOVA_TEST_GAME_RECORD");
  }

  std::vector<GameRun> AwaitRuns(std::size_t count) const {
    for (int i = 0; i < 6000 && GameRuns().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return GameRuns();
  }

  static constexpr char OldLauncher[] = "the running launcher";
};

TEST_F(HandoffTest, TheStagedLauncherTakesThePlaceOfTheRunningOne) {
  for (const bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "headless" : "window");
    // A directory each: Windows keeps the file of a program that still runs.
    MoveLauncherTo(Dir() / (headless ? "headless" : "window"));
    fs::remove(GameRecord());
    WriteBytes(ExePath(), OldLauncher);
    WriteBytes(Staged(), TestGameBytes());

    SelfUpdateHandoff(ExePath(), Staged(), headless);
    EXPECT_EQ(ReadBytes(ExePath()), TestGameBytes());
    EXPECT_EQ(ReadBytes(Previous()), OldLauncher);
    EXPECT_FALSE(fs::exists(Staged()));

    // Not waited for: it notes its start a moment later.
    const std::vector<GameRun> runs = AwaitRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<std::string> expected =
        headless ? std::vector<std::string>{"--resume-launcher", "--headless"}
                 : std::vector<std::string>{"--resume-launcher"};
    EXPECT_EQ(runs[0].args, expected);
    EXPECT_EQ(runs[0].cwd, PathToUtf8(ExeDir()));
  }
}

TEST_F(HandoffTest, AStalePreviousFileGoesFirst) {
  WriteBytes(Previous(), "left from an earlier handoff");
  SelfUpdateHandoff(ExePath(), Staged(), true);
  EXPECT_EQ(ReadBytes(Previous()), OldLauncher);
  EXPECT_EQ(AwaitRuns(1).size(), 1u);
}

TEST_F(HandoffTest, FailuresLeaveTheRunningLauncherInPlace) {
  struct Case {
    const char* name;
    void (*arrange)(const HandoffTest&);
    ::testing::Matcher<std::string> error;
    bool stagedAfter;
    bool previousAfter;
  };
  const std::vector<Case> cases = {
      // The previous file cannot be removed: nothing has changed.
      {"previous file not removable",
       [](const HandoffTest& t) { WriteBytes(t.Previous() / "inside", "x"); }, HasSubstr("remove"), true,
       true},
      // The staged file has vanished: renamed back, as before the handoff.
      {"staged file vanished", [](const HandoffTest& t) { fs::remove(t.Staged()); }, HasSubstr("rename"),
       false, false},
      // The new launcher cannot start: renamed back over the staged copy, which is gone.
      {"new launcher cannot start", [](const HandoffTest& t) { WriteBytes(t.Staged(), "not a program"); },
       StartsWith("Could not start the executable. "), false, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(Previous());
    WriteBytes(ExePath(), OldLauncher);
    WriteBytes(Staged(), TestGameBytes());
    row.arrange(*this);

    EXPECT_THAT(MessageOf([&] { SelfUpdateHandoff(ExePath(), Staged(), false); }), row.error);
    EXPECT_EQ(ReadBytes(ExePath()), OldLauncher);
    EXPECT_EQ(fs::exists(Staged()), row.stagedAfter);
    EXPECT_EQ(fs::exists(Previous()), row.previousAfter);
  }
  EXPECT_TRUE(GameRuns().empty());
}

// The disk turns read-only once the running launcher has made way: the staged file cannot take
// its place, and the rollback cannot put the old one back. The rollback's failure is the one that
// passes on, and the old launcher waits under the previous name.
TEST_F(HandoffTest, ARollbackThatCannotRenameLeavesTheOldLauncherUnderThePreviousName) {
  FailingRenames renames(1, EROFS);
  try {
    if (!renames.Run([&] { SelfUpdateHandoff(ExePath(), Staged(), false); }))
      GTEST_SKIP() << "renames cannot be refused here: " << std::strerror(renames.Unavailable());
    ADD_FAILURE() << "the handoff succeeded";
  } catch (const fs::filesystem_error& failure) {
    EXPECT_THAT(failure.what(), HasSubstr("rename"));
    EXPECT_EQ(failure.path1(), Previous());
    EXPECT_EQ(failure.path2(), ExePath());
    EXPECT_EQ(failure.code(), std::errc::read_only_file_system);
  }
  EXPECT_EQ(renames.Refused(), 2);
  EXPECT_FALSE(fs::exists(ExePath()));
  EXPECT_EQ(ReadBytes(Previous()), OldLauncher);
  EXPECT_EQ(ReadBytes(Staged()), TestGameBytes());
  EXPECT_TRUE(GameRuns().empty());
}

TEST_F(HandoffTest, ARunningLauncherThatIsMissingIsNotReplaced) {
  fs::remove(ExePath());
  EXPECT_THAT(MessageOf([&] { SelfUpdateHandoff(ExePath(), Staged(), false); }), HasSubstr("rename"));
  EXPECT_FALSE(fs::exists(ExePath()));
  EXPECT_FALSE(fs::exists(Previous()));
  EXPECT_EQ(ReadBytes(Staged()), TestGameBytes());
}

class LauncherHandoffTest : public LauncherTest {
 protected:
  ~LauncherHandoffTest() override {
    // After a failure, launchers may be handing over to each other in this directory. Each new
    // one gives up after about 3 s without the lock, so holding it longer ends the chain
    // before the directory is removed.
    if (!HasFailure()) return;
    InstanceLock lock(ExeDir() / "launcher.lock");
    if (AwaitLock(lock)) std::this_thread::sleep_for(std::chrono::seconds(4));
  }

  fs::path Previous() const { return fs::path(ExePath()) += ".previous"; }

  // A release whose launcher file is `launcher` at version 7, served over FTPS.
  void ServeLauncher(const FtpsTestServer& server, std::string launcher) {
    ReleaseDraft draft = GameRelease();
    draft.launcherVersion = 7;
    draft.launcher = {"launchers/KestovaLauncher.exe", std::move(launcher)};
    PublishRelease(server.Root(), draft);
    ServeFrom(server.BaseUrl(), PathToUtf8(server.CaFile()));
  }

  std::vector<GameRun> AwaitGameRun() const {
    for (int i = 0; i < 6000 && GameRuns().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return GameRuns();
  }

  // A launcher started in the background cannot be waited for; it has ended once its lock is
  // free. False when a launcher still holds it after about a minute.
  static bool AwaitLock(InstanceLock& lock) {
    for (int i = 0; i < 6000; ++i) {
      if (lock.TryLock()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool AwaitLauncherEnd() const {
    InstanceLock lock(ExeDir() / "launcher.lock");
    return AwaitLock(lock);
  }
};

// Every launcher that could resume from this release is the running one, still at version 6:
// handing over would start the same offer again.
TEST_F(LauncherHandoffTest, ALauncherThatIsAlreadyTheOfferedFileRunsTheGame) {
  FtpsTestServer server;
  ServeLauncher(server, ReadBytes(TestLauncherPath()));
  SetVariable("KESTOVA_TEST_GAME_EXIT", "4");

  const Finished run = Run({"--headless"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.err, "");
  const std::vector<GameRun> runs = GameRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args.front(), "-KtwAlphaUploads");
  EXPECT_EQ(ReadBytes(ExePath()), ReadBytes(TestLauncherPath()));
  EXPECT_FALSE(fs::exists(Previous()));
  EXPECT_FALSE(fs::exists(ExeDir() / "game" / "launcher-update"));
  const std::vector<Report> reports = Reports(server.LogsDir());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].fields.at("stage"), "game_exit");
}

// The offered launcher differs from the running one only by a byte after its end, which the
// program never reads: the launcher it hands over to is the offered file and stops there.
TEST_F(LauncherHandoffTest, AHandedOverLauncherThatIsTheOfferedFileRunsTheGame) {
  FtpsTestServer server;
  const std::string offered = ReadBytes(TestLauncherPath()) + '\n';
  ServeLauncher(server, offered);

  const Finished run = Run({"--headless"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<GameRun> runs = AwaitGameRun();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args.front(), "-KtwAlphaUploads");
  ASSERT_TRUE(AwaitLauncherEnd());
  EXPECT_EQ(GameRuns().size(), 1u);
  EXPECT_EQ(ReadBytes(ExePath()), offered);
  EXPECT_FALSE(fs::exists(Previous()));
  EXPECT_TRUE(fs::is_directory(ExeDir() / "game" / GameRelease().commit));
  EXPECT_TRUE(Reports(server.LogsDir()).empty());
}

// The release's launcher is the test game, which notes how the handoff started it.
TEST_F(LauncherHandoffTest, AHeadlessLauncherHandsOverToTheNewVersion) {
  FtpsTestServer server;
  ReleaseDraft draft = GameRelease();
  draft.launcherVersion = 7;
  draft.launcher = {"launchers/KestovaLauncher.exe", TestGameBytes()};
  PublishRelease(server.Root(), draft);
  ServeFrom(server.BaseUrl(), PathToUtf8(server.CaFile()));

  const Finished run = Run({"--headless"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");

  for (int i = 0; i < 6000 && GameRuns().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::vector<GameRun> runs = GameRuns();
  ASSERT_EQ(runs.size(), 1u);  // the new launcher; no game
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--resume-launcher", "--headless"}));
  EXPECT_EQ(ReadBytes(ExePath()), TestGameBytes());
  EXPECT_EQ(ReadBytes(Previous()), ReadBytes(TestLauncherPath()));
  EXPECT_FALSE(fs::exists(ExeDir() / "game" / draft.commit));
  EXPECT_FALSE(fs::exists(ExeDir() / "data" / "saves"));
  EXPECT_FALSE(fs::exists(ExeDir() / "game" / "launcher-update" / "KestovaLauncher.exe"));
}

// The other side of a handoff: the old launcher still holds the lock for a moment.
TEST_F(LauncherHandoffTest, AResumedLauncherWaitsForTheLockAndRemovesThePreviousFile) {
  const fs::path root = Dir() / "served";
  PublishRelease(root, GameRelease());
  ServeFrom(FileBaseUrl(root));
  WriteBytes(Previous(), "the launcher that handed over");

  auto oldLauncher = std::make_unique<InstanceLock>(ExeDir() / "launcher.lock");
  ASSERT_TRUE(oldLauncher->TryLock());
  auto resumed = Start({"--resume-launcher", "--headless"});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(fs::exists(Previous()));  // still waiting
  EXPECT_TRUE(GameRuns().empty());
  oldLauncher.reset();

  const Finished run = resumed->Wait();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(fs::exists(Previous()));
  EXPECT_EQ(GameRuns().size(), 1u);
}

// The launcher that handed over lets go of the lock before its process has ended, and Windows
// keeps the file of a running program: the removal waits for it, as the lock does.
TEST_F(LauncherHandoffTest, APreviousLauncherThatStillRunsIsRemovedOnceItHasEnded) {
  const fs::path root = Dir() / "served";
  PublishRelease(root, GameRelease());
  ServeFrom(FileBaseUrl(root));
  const fs::path gate = Dir() / "end-the-old-launcher";
  WriteBytes(ExeDir() / "old-launcher.exe", TestGameBytes());
  MakeExecutable(ExeDir() / "old-launcher.exe");
  SDL_Environment* env = SDL_CreateEnvironment(true);
  SDL_SetEnvironmentVariable(env, "KESTOVA_TEST_GAME_WAIT", PathToUtf8(gate).c_str(), true);
  SDL_SetEnvironmentVariable(env, "KESTOVA_TEST_GAME_RECORD", PathToUtf8(Dir() / "old.txt").c_str(), true);
  ChildProcess oldLauncher(ExeDir() / "old-launcher.exe", {}, env, Dir() / "old");
  SDL_DestroyEnvironment(env);
  for (int i = 0; i < 6000 && !fs::exists(Dir() / "old.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  fs::rename(ExeDir() / "old-launcher.exe", Previous());  // as the handoff renamed it

  auto resumed = Start({"--resume-launcher", "--headless"});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  WriteBytes(gate, "");
  EXPECT_EQ(oldLauncher.Wait().exitCode, 0);
  const Finished run = resumed->Wait();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(fs::exists(Previous()));
  EXPECT_EQ(GameRuns().size(), 1u);
}

TEST_F(LauncherHandoffTest, AResumedLauncherWithoutAPreviousFileGoesOn) {
  const fs::path root = Dir() / "served";
  PublishRelease(root, GameRelease());
  ServeFrom(FileBaseUrl(root));
  const Finished run = Run({"--resume-launcher", "--headless"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(GameRuns().size(), 1u);
}

}  // namespace
}  // namespace KestovaLauncher
