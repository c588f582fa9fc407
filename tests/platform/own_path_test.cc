#include "platform/platform.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/helper_process.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

TEST(GetLauncherExecutablePath, NamesTheRunningProgramsOwnFile) {
  const fs::path own = GetLauncherExecutablePath();
  EXPECT_TRUE(own.is_absolute()) << own;
  EXPECT_EQ(own.filename(), fs::path(KESTOVA_PLATFORM_TESTS));
  EXPECT_TRUE(fs::is_regular_file(own)) << own;

  // Another program beside it names its own file, not the one that started it.
  int code = -1;
  const std::string childOwn = HelperProcess({"own-path"}, true).Output(code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(childOwn, PathToUtf8(own.parent_path() / KESTOVA_PLATFORM_HELPER));
}

}  // namespace
}  // namespace KestovaLauncher
