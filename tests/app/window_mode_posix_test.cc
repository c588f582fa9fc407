// Window mode without a display: the window cannot open and the error message box fails at
// once instead of waiting for a click. (Under Wine both would open; these run on POSIX only.)

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/launcher_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

class WindowModePosixTest : public LauncherTest {
 protected:
  WindowModePosixTest() {
    ServeFrom(UnreachableBaseUrl);
    SetVariable("SDL_VIDEO_DRIVER", "no-such-driver");
  }
};

TEST_F(WindowModePosixTest, AWindowThatCannotOpenIsReportedAndEndsWithOne) {
  const Finished run = Run({});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  const std::vector<Report> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].fields.at("stage"), "launcher");
  const std::string error = reports[0].fields.at("error");
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Lines(run.err).back(), error) << run.err;  // SDL's own text
  EXPECT_FALSE(fs::exists(Journal()));
}

TEST_F(WindowModePosixTest, AFailureBeforeTheJournalIsOnlyPrintedAndShown) {
  InstanceLock other(ExeDir() / "launcher.lock");
  ASSERT_TRUE(other.TryLock());
  const Finished run = Run({});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "The launcher or game is already running.\n");
  EXPECT_FALSE(fs::exists(ExeDir() / "data"));
}

}  // namespace
}  // namespace KestovaLauncher
