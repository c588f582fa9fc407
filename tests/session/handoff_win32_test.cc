// The Windows calls of a handoff in order: the staged launcher goes through FlushFileBuffers
// before the MoveFileExW calls that put it in the running launcher's place.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "session/handoff.h"
#include "support/environment.h"
#include "support/file_calls_win32.h"
#include "support/launcher_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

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
};

TEST_F(HandoffWin32Test, TheStagedLauncherIsFlushedBeforeItIsMovedIntoPlace) {
  const fs::path staged = ExeDir() / "game" / "launcher-update" / "KestovaLauncher.exe";
  const fs::path previous = fs::path(ExePath()) += ".previous";
  WriteBytes(ExePath(), "the running launcher");
  WriteBytes(staged, TestGameBytes());

  std::vector<FileCall> calls;
  {
    const FileCallRecorder recorder;
    SelfUpdateHandoff(ExePath(), staged, true);
    calls = recorder.Calls();
  }
  const std::vector<FileCall> expected = {
      {FileCall::Flush, CallPath(staged), {}},
      {FileCall::Rename, CallPath(ExePath()), CallPath(previous)},
      {FileCall::Rename, CallPath(staged), CallPath(ExePath())},
  };
  ASSERT_EQ(calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(calls[i].kind, expected[i].kind) << i;
    EXPECT_TRUE(calls[i].from == expected[i].from && calls[i].to == expected[i].to) << i;
  }
  // The stand-in for the new launcher runs; it ends on its own.
  for (int i = 0; i < 6000 && GameRuns().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(GameRuns().size(), 1u);
}

}  // namespace
}  // namespace KestovaLauncher
