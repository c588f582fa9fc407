#include "diagnostics/upload_pass.h"

#include <gtest/gtest.h>

#include "diagnostics/report_files.h"
#include "diagnostics/upload_pass_fixture.h"
#include "support/fifo.h"
#include "support/links.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

TEST_F(UploadPendingReportsTest, ChoosesNoAccountWhenNothingQualifies) {
  BreakTheAccountChoice();
  EXPECT_EQ(Pass(), "");
  EXPECT_TRUE(fs::is_directory(Reports()));

  // Distinct stems throughout, so no two names fold together where letter case does not count.
  const std::vector<std::string> names = {
      "active",
      "active.tmp",
      StemA + ".log.tmp",
      StemA + ".LOG",
      "ABCDEF0123456789ABCDEF0123456789.log",
      StemA.substr(1) + ".log",
      StemA + "0.log",
      StemA,
      ".log",
      "launcher-" + StemA + ".log",
  };
  for (const std::string& name : names) Report(name, "not a report\n");
  fs::create_directory(Reports() / (std::string(32, 'b') + ".log"));
  const fs::path target = WriteFile("elsewhere.log", "a report elsewhere\n");
  const bool linked = MakeSymbolicLink(target, Reports() / (std::string(32, 'a') + ".log"));
  EXPECT_EQ(Pass(), "");
  EXPECT_EQ(Names(Reports()).size(), names.size() + 1 + (linked ? 1 : 0));

  // The same directory with one qualifying report makes the pass choose, and fail.
  Report(StemB + ".log", "report\n");
  EXPECT_EQ(Pass(), PendingNote);
}

// A FIFO of a report's name is no report: reading it would hold the pass past its budget.
TEST_F(UploadPendingReportsTest, SkipsAFifoWithAReportName) {
  BreakTheAccountChoice();
  fs::create_directories(Reports());
  WatchedFifo fifo(Reports() / (StemA + ".log"));
  if (!fifo.Made()) GTEST_SKIP() << "no FIFOs here";
  EXPECT_EQ(Pass(), "");
  EXPECT_FALSE(fifo.Opened());
  EXPECT_EQ(Names(Reports()), std::vector<std::string>{StemA + ".log"});
}

TEST_F(UploadPendingReportsTest, SaysSoWhenTheDirectoryIsObstructed) {
  WriteFile("data", "");
  EXPECT_EQ(Pass(), PendingNote);
}

}  // namespace
}  // namespace KestovaLauncher
