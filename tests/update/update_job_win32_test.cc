#include "update/update_job.h"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/file_holder.h"
#include "support/release_publisher.h"
#include "update/update_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class UpdateJobWin32Test : public UpdateJobFixture {
 protected:
  UpdateJobWin32Test() : server_(Dir() / "served") {}

  FileTestServer server_;
};

// A scanner that opens a file of the game directory for a moment after the last download must
// not fail the install: the removal of a stale build of the offered commit and the rename onto
// "current.json" wait for it. The hold begins when the last file begins, just before the
// install, and ends well within the wait.
TEST_F(UpdateJobWin32Test, TheInstallWaitsForAScannersHold) {
  const ReleaseDraft draft = NewBuild();
  const struct {
    const char* name;
    fs::path held;
  } cases[] = {
      {"a file of the stale build directory", BuildDir(draft.commit) / "Data" / "stale.bin"},
      {"the release state", CurrentJson()},
  };
  for (const auto& row : cases) {
    fs::remove_all(exeDir_);
    InstallBuild(exeDir_, OldBuild());
    WriteBytes(BuildDir(draft.commit) / "Data" / "stale.bin", "stale");
    const PublishedRelease offered = PublishRelease(server_.Root(), draft);

    std::optional<FileHolder> holder;
    const std::string lastFile = Downloading(draft.files.size(), draft.files.size());
    const ProgressCallback hold = [&](Progress progress) {
      if (progress.text == lastFile && !holder) holder.emplace(row.held, 300ms);
    };
    const Result result = RunUpdateJob(exeDir_, {}, hold);
    ASSERT_TRUE(holder && holder->Held()) << row.name;
    EXPECT_TRUE(holder->Released()) << row.name;
    EXPECT_EQ(result.error, "") << row.name;
    EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft)) << row.name;
    EXPECT_EQ(ReadBytes(CurrentJson()), offered.signedText) << row.name;
  }
}

}  // namespace
}  // namespace KestovaLauncher
