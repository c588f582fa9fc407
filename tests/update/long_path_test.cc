#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "release/path_rule.h"
#include "update/update_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

// A release path of 512 bytes, the longest the manifest admits: below
// "game\download-<commit>" it lies far beyond the 260 characters of Windows' ordinary paths.
std::string DeepestReleasePath() {
  std::string path;
  for (char level = 'a'; path.size() + 61 < MaxSafePathLength; ++level) path += std::string(60, level) + "/";
  path += std::string(MaxSafePathLength - path.size() - 4, 'z') + ".pak";
  return path;
}

class LongPathTest : public UpdateJobFixture {};

TEST_F(LongPathTest, InstallsReplacesAndCleansUpTheDeepestReleasePaths) {
  const std::string deep = DeepestReleasePath();
  ASSERT_EQ(deep.size(), MaxSafePathLength);
  ASSERT_TRUE(IsSafeRelativePath(deep));

  FileTestServer server(Dir() / "served");
  ReleaseDraft first;
  // Shared, so that its server path (the bundle) stays within the transfer path rule.
  first.files = {{"Game.exe", "the game"}, {deep, "deep content", true}};
  const Release firstRelease = PublishRelease(server.Root(), first).release;
  const Result installed = Run();
  ASSERT_EQ(installed.error, "");
  EXPECT_TRUE(BuildVerifies(ExtendedLengthPath(BuildDir(first.commit)), firstRelease));
  // Results leave the engine in the form a process start and a user expect.
  EXPECT_EQ(installed.gameExecutable, Executable(first));

  // The next build copies the deep file from the installed one, and the clean-up removes the
  // old build with its deep tree.
  ReleaseDraft second = first;
  second.revision = 2;
  second.commit = TestCommit(2);
  second.files[0].content = "the next game";
  const Release secondRelease = PublishRelease(server.Root(), second).release;
  const Result updated = Run();
  ASSERT_EQ(updated.error, "");
  EXPECT_TRUE(BuildVerifies(ExtendedLengthPath(BuildDir(second.commit)), secondRelease));
  EXPECT_FALSE(fs::exists(ExtendedLengthPath(BuildDir(first.commit))));
}

}  // namespace
}  // namespace KestovaLauncher
