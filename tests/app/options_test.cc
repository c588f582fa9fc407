/*
 * Runs the launcher with good and bad command lines and compares exit code, stdout and stderr in
 * full. Arguments count from left to right, and the first "--version" or unknown one decides,
 * before the launcher takes its lock or writes a file.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/launcher_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

struct OptionCase {
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err;
};

class OptionsTest : public LauncherTest {};

// Everything here ends before the launcher touches its directory.
TEST_F(OptionsTest, TheOptionLoop) {
  const std::string unknown = "Unknown launcher option.\n";
  // Order decides: "--version" before "nonsense" prints 6 and ends with 0, the reverse fails with
  // 1. Names must match exactly, so another case, a blank in front, a trailing "=" or a shortened
  // "--resume" is unknown.
  const std::vector<OptionCase> cases = {
      {{"--version"}, 0, "6\n", ""},
      {{"--version", "--version"}, 0, "6\n", ""},
      {{"--version", "nonsense"}, 0, "6\n", ""},
      {{"--headless", "--resume-launcher", "--version"}, 0, "6\n", ""},
      {{"nonsense", "--version"}, 1, "", unknown},
      {{"--Version"}, 1, "", unknown},
      {{"--version="}, 1, "", unknown},
      {{"--versionx"}, 1, "", unknown},
      {{" --version"}, 1, "", unknown},
      {{""}, 1, "", unknown},
      {{"-headless"}, 1, "", unknown},
      {{"--headless", "--headless", "--resume"}, 1, "", unknown},
  };
  for (const OptionCase& row : cases) {
    std::string name;
    // Brackets keep an empty argument visible as "[]" and a leading blank as "[ --version]".
    for (const std::string& arg : row.args) name += "[" + arg + "]";
    SCOPED_TRACE(name);
    const Finished run = Run(row.args);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
    // No lock file, no journal, no report.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ExeDir())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{LauncherFileName()});
  }
}

TEST_F(OptionsTest, VersionAnswersWhileAnotherLauncherRuns) {
  // The test itself plays the other launcher and holds the lock until this object goes out of
  // scope.
  InstanceLock other(ExeDir() / "launcher.lock");
  ASSERT_TRUE(other.TryLock());
  const Finished version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "6\n");
  EXPECT_EQ(version.err, "");
}

}  // namespace
}  // namespace KestovaLauncher
