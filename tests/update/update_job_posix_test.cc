#include "update/update_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/open_gate.h"
#include "support/release_publisher.h"
#include "update/update_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using NameList = std::vector<std::string>;

ReleaseDraft OldBuild() {
  ReleaseDraft draft;
  draft.revision = 3;
  draft.commit = TestCommit(1);
  draft.files = {{"Game.exe", "old executable"}, {"Data/b.txt", "ordinary file that stays"}, {"readme.txt", "old readme"}};
  return draft;
}

// Game.exe and readme.txt differ from the old build while Data/b.txt is identical, so an installed
// old build can supply that one file.
ReleaseDraft NewBuild() {
  ReleaseDraft draft = OldBuild();
  draft.revision = 4;
  draft.commit = TestCommit(2);
  draft.files = {{"Game.exe", "new executable"}, {"Data/b.txt", "ordinary file that stays"}, {"readme.txt", "new readme"}};
  return draft;
}

// Special files of a POSIX system where the launcher expects its own files or nothing.
class SpecialFileTest : public UpdateJobFixture {
 protected:
  SpecialFileTest() : server_(Dir() / "served") {}

  // Whatever stands at the path is removed first, because mkfifo fails on an existing name. The
  // helper returns void since ASSERT_EQ needs that, and a failure leaves only the helper, not the
  // calling test.
  static void MakeFifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  }

  // One job. Opening a FIFO to read blocks until someone writes to it: a job that does so is
  // let go by opening the other end, so the test fails instead of hanging.
  Result RunWithout(const std::vector<fs::path>& fifos) {
    std::future<Result> job = std::async(std::launch::async, [this] { return Run(); });
    while (job.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the job blocked on a FIFO";
      for (const fs::path& fifo : fifos) {
        // With O_NONBLOCK this open fails at once when nobody is reading the FIFO. When the job is
        // waiting there, it succeeds and wakes the job, which then reads end of file. The loop
        // repeats because the job may block again.
        const int end = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (end >= 0) ::close(end);
      }
    }
    return job.get();
  }

  FileTestServer server_;
};

TEST_F(SpecialFileTest, AFifoWhereTheLauncherLooksIsNeverOpened) {
  const ReleaseDraft old = OldBuild();
  const ReleaseDraft draft = NewBuild();
  const struct {
    const char* name;
    bool install;
    std::function<fs::path()> fifo;
  } cases[] = {
      {"the local release state", false, [this] { return CurrentJson(); }},
      {"a staged file", false, [&] { return StagingDir(draft.commit) / "readme.txt"; }},
      {"a staged file in a directory", false,
       [&] { return StagingDir(draft.commit) / "Data/b.txt"; }},
      {"a file of the installed build", true,
       [&] { return BuildDir(old.commit) / "Data/b.txt"; }},
      {"a name the clean-up removes", true, [this] { return GameDir() / TestCommit(9); }},
  };
  for (const auto& row : cases) {
    fs::remove_all(exeDir_);
    if (row.install) InstallBuild(exeDir_, old);
    const fs::path fifo = row.fifo();
    // Made after the install, since in one row the FIFO takes the place of an installed file.
    MakeFifo(fifo);
    const PublishedRelease offered = PublishRelease(server_.Root(), draft);
    const Result result = RunWithout({fifo});
    EXPECT_EQ(result.error, "") << row.name;
    EXPECT_EQ(result.gameExecutable, Executable(draft)) << row.name;
    EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft)) << row.name;
    // Read only once it is a file again: reading a FIFO would block the test itself.
    ASSERT_EQ(fs::symlink_status(CurrentJson()).type(), fs::file_type::regular) << row.name;
    EXPECT_EQ(ReadBytes(CurrentJson()), offered.signedText) << row.name;
    // The old build, the staging directory and the FIFO with a commit's name must all be gone.
    std::vector<std::string> expected = {draft.commit, "current.json"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(GameDir()), expected) << row.name;
  }
}

TEST_F(SpecialFileTest, ANameWithoutAUtf8FormIsKeptAndTheCleanUpGoesOn) {
  const ReleaseDraft draft = NewBuild();
  InstallBuild(exeDir_, draft);
  PublishRelease(server_.Root(), draft);
  // The byte 0xff occurs in no valid UTF-8 text.
  const std::string invalid = "\xff";
  WriteBytes(GameDir() / invalid / "file", "kept");
  WriteBytes(GameDir() / (invalid + ".txt"), "kept too");
  // The order of a directory listing is unspecified. Several removable entries beside the two odd
  // names make it likely that a clean-up stopping at one of those would leave something behind.
  for (unsigned n = 5; n <= 8; ++n) WriteBytes(BuildDir(TestCommit(n)) / "Game.exe", "an old build");
  WriteBytes(StagingDir(TestCommit(5)) / "Game.exe", "a stale staging");
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.gameExecutable, Executable(draft));
  std::vector<std::string> expected = {draft.commit, "current.json", invalid, invalid + ".txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(GameDir()), expected);
  EXPECT_EQ(ReadBytes(GameDir() / invalid / "file"), "kept");
}

class FlushPassTest : public UpdateJobFixture {
 protected:
  FlushPassTest() : server_(Dir() / "served") {}

  FileTestServer server_;
};

// The flush pass of a large build on a slow disk is long: a stop between two of its files ends
// the job as a stop between steps does, and the staged build stays whole for the next run,
// which installs it without a download. The stop comes while the pass opens the first file,
// held by the gate; the last file's start is the sign that staging is over.
TEST_F(FlushPassTest, AStopDuringTheFlushPassCancelsAndKeepsTheStagedBuild) {
  const ReleaseDraft old = OldBuild();
  const ReleaseDraft draft = NewBuild();
  const PublishedRelease installed = InstallBuild(exeDir_, old);
  PublishRelease(server_.Root(), draft);
  fs::create_directories(StagingDir(draft.commit));

  std::stop_source stop;
  std::atomic<bool> staged = false;
  const OpenGate gate(StagingDir(draft.commit), [&](const std::string& name, int) {
    if (staged && name == draft.files.front().path) stop.request_stop();
  });
  if (!gate.Available()) GTEST_SKIP() << "fanotify is not available: " << std::strerror(gate.Error());
  const std::string last = Downloading(draft.files.size(), draft.files.size());
  const Result result = RunUpdateJob(exeDir_, stop.get_token(), [&](const Progress& progress) {
    if (progress.text == last) staged = true;
  });
  EXPECT_EQ(result.error, "Update cancelled.");
  EXPECT_EQ(result.gameExecutable, Executable(old));
  EXPECT_EQ(Reports(server_.Root()), std::vector<ReportSeen>{});
  EXPECT_EQ(TreeOf(StagingDir(draft.commit)), TreeOf(draft));
  EXPECT_FALSE(fs::exists(BuildDir(draft.commit)));
  EXPECT_EQ(ReadBytes(CurrentJson()), installed.signedText);

  fs::remove_all(server_.Root() / "viriru" / "alpha" / "builds");
  EXPECT_EQ(Run().error, "");
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
}

}  // namespace
}  // namespace KestovaLauncher
