// The Windows side of a handoff: the staged launcher goes through a full FlushFileBuffers
// before the MoveFileExW calls that put it in the running launcher's place, and the flush and
// every rename wait for a scanner that holds one of the files for a moment.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "session/handoff.h"
#include "support/environment.h"
#include "support/file_calls_win32.h"
#include "support/file_holder.h"
#include "support/launcher_fixture.h"
#include "support/message_of.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HandoffWin32Test : public LauncherTest {
 protected:
  HandoffWin32Test() {
    // The started stand-in notes its start where this process's environment says.
    const std::string record = PathToUtf8(GameRecord());
    SetEnv("KESTOVA_TEST_GAME_RECORD", record);
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "KESTOVA_TEST_GAME_RECORD", record.c_str(), true);
  }
  ~HandoffWin32Test() override {
    UnsetEnv("KESTOVA_TEST_GAME_RECORD");
    SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), "KESTOVA_TEST_GAME_RECORD");
  }

  fs::path Staged() const { return ExeDir() / "game" / "launcher-update" / "KestovaLauncher.exe"; }
  fs::path Previous() const { return fs::path(ExePath()) += ".previous"; }

  // A fresh launcher directory for each row: the stand-in that the last row started may still
  // be running from the last one's launcher file, which Windows then refuses to overwrite.
  void NextRow(std::size_t row) {
    MoveLauncherTo(Dir() / ("row-" + std::to_string(row)));
    WriteBytes(ExePath(), "the running launcher");
    WriteBytes(Staged(), TestGameBytes());
  }

  // Waits for the stand-in for the new launcher to note its start; it ends on its own.
  std::size_t StartsNoted(std::size_t expected) const {
    for (int i = 0; i < 6000 && GameRuns().size() < expected; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return GameRuns().size();
  }
};

// One file: a full flush, also where a write-out alone is offered.
TEST_F(HandoffWin32Test, TheStagedLauncherIsFlushedBeforeItIsMovedIntoPlace) {
  std::size_t starts = 0;
  for (const bool writeOut : {false, true}) {
    NextRow(writeOut);
    std::vector<FileCall> calls;
    {
      const FileCallRecorder recorder({.offerWriteOut = writeOut});
      SelfUpdateHandoff(ExePath(), Staged(), true);
      calls = recorder.Calls();
    }
    const std::vector<FileCall> expected = {
        {FileCall::Flush, CallPath(Staged()), {}},
        {FileCall::Rename, CallPath(ExePath()), CallPath(Previous())},
        {FileCall::Rename, CallPath(Staged()), CallPath(ExePath())},
    };
    EXPECT_EQ(calls, expected) << writeOut;
    EXPECT_EQ(StartsNoted(++starts), starts) << writeOut;
  }
}

// The staged launcher is an executable just downloaded, what a scanner holds likeliest. A
// holder that shares only reading refuses the flush's open and the renames, one that shares
// writing the renames alone; a stale ".previous" and the running launcher are held too.
TEST_F(HandoffWin32Test, TheFlushAndTheRenamesWaitForAHolder) {
  const auto staged = [this] { return Staged(); };
  const struct {
    const char* name;
    std::function<fs::path()> held;
    std::chrono::milliseconds duration;
    HolderShares shares;
  } cases[] = {
      {"the staged launcher, sharing only reading", staged, 200ms, HolderShares::ReadingOnly},
      {"the staged launcher, sharing writing", staged, 1500ms, HolderShares::ReadingAndWriting},
      {"the staged launcher, long, sharing only reading", staged, 1500ms, HolderShares::ReadingOnly},
      {"a stale previous launcher", [this] { return Previous(); }, 300ms, HolderShares::ReadingAndWriting},
      {"the running launcher", [this] { return ExePath(); }, 300ms, HolderShares::ReadingAndWriting},
  };
  std::size_t starts = 0, rows = 0;
  for (const auto& row : cases) {
    NextRow(rows++);
    WriteBytes(Previous(), "a stale previous launcher");
    std::string failure;
    {
      const FileHolder holder(row.held(), row.duration, row.shares);
      ASSERT_TRUE(holder.Held()) << row.name;
      ASSERT_TRUE(IsHeldAgainstDeletion(row.held())) << row.name;
      failure = MessageOf([&] { SelfUpdateHandoff(ExePath(), Staged(), true); });
      EXPECT_TRUE(holder.Released()) << row.name;
    }
    EXPECT_EQ(failure, "(no error)") << row.name;
    if (failure != "(no error)") continue;
    EXPECT_EQ(ReadBytes(ExePath()), TestGameBytes()) << row.name;
    EXPECT_EQ(ReadBytes(Previous()), "the running launcher") << row.name;
    EXPECT_FALSE(fs::exists(Staged())) << row.name;
    EXPECT_EQ(StartsNoted(++starts), starts) << row.name;
  }
}

}  // namespace
}  // namespace KestovaLauncher
