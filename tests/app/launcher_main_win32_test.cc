#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/file_holder.h"
#include "support/launcher_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LauncherMainWin32Test : public LauncherTest {};

// The launcher that handed over, or a scanner that reads the old file, may hold the previous
// launcher file while the resumed launcher starts: its removal waits, and the start goes on.
// (Wine lets the file of a running program go at once, so a holder stands in for it.)
TEST_F(LauncherMainWin32Test, AResumedLauncherWaitsForItsPreviousFileToBeLetGo) {
  const fs::path root = Dir() / "served";
  PublishRelease(root, GameRelease());
  ServeFrom(FileBaseUrl(root));
  const fs::path previous = WriteBytes(fs::path(ExePath()) += ".previous", "the old launcher");
  const FileHolder holder(previous, 1500ms);
  ASSERT_TRUE(holder.Held());

  const Finished run = Run({"--resume-launcher", "--headless"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(holder.Released());
  EXPECT_FALSE(fs::exists(previous));
  EXPECT_EQ(GameRuns().size(), 1u);
}

}  // namespace
}  // namespace KestovaLauncher
