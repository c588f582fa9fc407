/*
 * Runs whole update jobs against an FTPS server inside the test process and compares the exact
 * list of paths the server sent with what the release should have cost. A test publishes a draft
 * into the server's root, may prepare the launcher directory with an installed build or staged
 * files, then calls Run() and inspects the Result, the game directory and the reports. Because the
 * fetch log is read incrementally, one test can check several runs in a row. The two cancel tests
 * run the job on a second thread instead and stop it once its progress shows that the server has
 * stalled.
 */
#include "update/update_job.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "support/fetch_log.h"
#include "support/ftps_server.h"
#include "support/open_watch.h"
#include "support/release_publisher.h"
#include "update/steps.h"
#include "update/update_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// A std::string copy, so that it can stand in the braced Paths lists beside the other expected
// paths.
const std::string ManifestPath(ManifestServerPath);

// The main roads of the job against the FTPS test server, counting what it sends.
class FtpsUpdateJobTest : public UpdateJobFixture {
 protected:
  PublishedRelease Publish(const ReleaseDraft& draft) const { return PublishRelease(server_.Root(), draft); }
  // The server paths fetched since the last call.
  Paths Fetched() {
    // The server's log covers its whole life, so seen_ marks how much of it earlier calls took.
    // After a first run that fetched six paths, the next call starts at index 6. This needs a log
    // that only grows.
    const Paths all = FetchedPaths(server_);
    Paths fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  std::vector<ReportSeen> Reports() const { return UpdateJobFixture::Reports(server_.Root()); }

  // Constructed after the base fixture and destroyed before it, so the temporary directory exists
  // for the server's whole life.
  FtpsTestServer server_;
  std::size_t seen_ = 0;
};

TEST_F(FtpsUpdateJobTest, AFreshInstallFetchesEveryFileFromItsPlace) {
  const ReleaseDraft draft = NewBuild();
  const PublishedRelease offered = Publish(draft);
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.gameExecutable, Executable(draft));
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
  EXPECT_EQ(ReadBytes(CurrentJson()), offered.signedText);
  // The order counts too: files arrive in manifest order. Entries 1 and 3 are the shared paks,
  // which come from their bundle paths instead of the build's source directory.
  EXPECT_EQ(Fetched(), (Paths{ManifestPath, "viriru/alpha/builds/two/Game.exe", offered.release.files[1].bundle,
                              "viriru/alpha/builds/two/Data/b.txt", offered.release.files[3].bundle,
                              "viriru/alpha/builds/two/readme.txt"}));
}

TEST_F(FtpsUpdateJobTest, TheInstalledReleaseIsCheckedWithoutReadingOrFetchingItsFiles) {
  const ReleaseDraft draft = NewBuild();
  const PublishedRelease installed = InstallBuild(exeDir_, draft);
  Publish(draft);
  // Set up after InstallBuild, so that the writing of the build is not taken for the job reading
  // it.
  OpenWatch watch(BuildDir(draft.commit));
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.gameExecutable, Executable(draft));
  EXPECT_EQ(Fetched(), Paths{ManifestPath});
  if (watch.Available()) {
    EXPECT_EQ(watch.Take(), Paths{});
  }
  EXPECT_EQ(ReadBytes(CurrentJson()), installed.signedText);
  EXPECT_EQ(StepProgress(), std::vector<Progress>{});

  // A higher revision of the same build: only the state changes.
  ReleaseDraft next = draft;
  // Above the 4 that NewBuild() carries, while commit and files stay the same; the job must
  // rewrite "current.json" and leave the build directory unread.
  next.revision = 5;
  const PublishedRelease offered = Publish(next);
  EXPECT_EQ(Run().error, "");
  EXPECT_EQ(Fetched(), Paths{ManifestPath});
  if (watch.Available()) {
    EXPECT_EQ(watch.Take(), Paths{});
  }
  EXPECT_EQ(ReadBytes(CurrentJson()), offered.signedText);
}

TEST_F(FtpsUpdateJobTest, ANewBuildFetchesOnlyWhatChanged) {
  InstallBuild(exeDir_, OldBuild());
  const ReleaseDraft draft = NewBuild();
  const PublishedRelease offered = Publish(draft);
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
  // Data/a.pak and Data/b.txt are missing from the list because they are unchanged and already in
  // the installed build. Entry 3 is Data/c.pak, shared but new.
  EXPECT_EQ(Fetched(), (Paths{ManifestPath, "viriru/alpha/builds/two/Game.exe", offered.release.files[3].bundle,
                              "viriru/alpha/builds/two/readme.txt"}));
  EXPECT_FALSE(fs::exists(BuildDir(TestCommit(1))));
  EXPECT_EQ(ReadBytes(CurrentJson()), offered.signedText);
}

TEST_F(FtpsUpdateJobTest, AResumedStagingFetchesOnlyWhatDoesNotVerify) {
  const ReleaseDraft draft = NewBuild();
  const PublishedRelease offered = Publish(draft);
  const fs::path staging = StagingDir(draft.commit);
  WriteBytes(staging / "Game.exe", draft.files[0].content);
  WriteBytes(staging / "Data/a.pak", draft.files[1].content);
  // Same length as the real content, 24 bytes, and different only in the last letter, so a size
  // check would accept it and only the digest shows that it must be fetched again.
  WriteBytes(staging / "Data/b.txt", "ordinary file that stayS");
  // The first 6 of the file's 10 bytes. The tree comparison below also proves that no ".part" file
  // reaches the installed build, since TreeOf lists every regular file.
  WriteBytes(staging / "readme.txt.part", "new re");
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
  EXPECT_EQ(Fetched(), (Paths{ManifestPath, "viriru/alpha/builds/two/Data/b.txt", offered.release.files[3].bundle,
                              "viriru/alpha/builds/two/readme.txt"}));
}

TEST_F(FtpsUpdateJobTest, ALauncherUpdateFetchesTheLauncherOnce) {
  InstallBuild(exeDir_, OldBuild());
  ReleaseDraft draft = NewBuild();
  draft.launcherVersion = 7;
  draft.launcher = {"launchers/win/KestovaLauncher.exe", std::string(70000, 'L')};
  Publish(draft);
  const fs::path staged = GameDir() / "launcher-update" / "KestovaLauncher.exe";
  Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.stagedLauncher, staged);
  EXPECT_EQ(result.launcherVersion, 7u);
  // A launcher update comes before the game update: the new build is on offer, yet this run keeps
  // the old one and fetches none of the new files.
  EXPECT_EQ(result.gameExecutable, Executable(OldBuild()));
  EXPECT_EQ(ReadBytes(staged), draft.launcher.content);
  EXPECT_EQ(Fetched(), (Paths{ManifestPath, "launchers/win/KestovaLauncher.exe"}));
  // Guards the indexing below, which would be undefined on a shorter list.
  ASSERT_GE(progress_.size(), 3u);
  EXPECT_EQ(progress_[1], (Progress{"Downloading launcher", 0.0}));
  EXPECT_EQ(progress_.back(), (Progress{"Downloading launcher", 1.0}));

  // The handoff has not happened yet: the next run finds the staged file and fetches nothing.
  result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.stagedLauncher, staged);
  EXPECT_EQ(Fetched(), Paths{ManifestPath});
  EXPECT_EQ(progress_, (std::vector<Progress>{{Checking, -1.0}, {"Downloading launcher", 0.0}}));
}

// The server goes silent in the middle of a file; the window's cancel arrives from another
// thread while the job waits for bytes.
TEST_F(FtpsUpdateJobTest, ACancelDuringADownloadEndsTheJobWithoutAReportAndTheNextRunResumes) {
  InstallBuild(exeDir_, OldBuild());
  ReleaseDraft draft = NewBuild();
  // Appended last, so it is file 6 of 6 in the progress text, which counts copied files as well as
  // downloaded ones.
  draft.files.push_back({"Data/big.bin", std::string(300000, 'b')});
  const PublishedRelease offered = Publish(draft);
  server_.SetFaults({.stallAfterBytes = 100000});

  // The other five files add up to 91 bytes, so the total is 300091 and the stall point is 100091
  // / 300091, about 0.334. Copied files count towards the progress like downloaded ones.
  std::uint64_t total = 0;
  for (const FileEntry& file : offered.release.files) total += file.bytes;
  // Everything the server sends before it goes silent.
  const double stallPoint = static_cast<double>(total - 300000 + 100000) / static_cast<double>(total);
  std::stop_source stop;
  std::promise<void> stalled;
  bool signalled = false;
  const ProgressCallback watchBigFile = [&](Progress progress) {
    // The flag keeps set_value() to a single call; a second one would throw std::future_error
    // inside the job.
    if (!signalled && progress.text == Downloading(6, 6) && progress.value >= stallPoint) {
      signalled = true;
      stalled.set_value();
    }
  };
  // The job uses stop, stalled and the callback by reference. Its future is declared after them
  // and so destroyed first, and a std::async future waits for its thread, so they outlive the job
  // on an early return too.
  std::future<Result> job = std::async(std::launch::async, [&] {
    return RunUpdateJob(exeDir_, stop.get_token(), watchBigFile);
  });
  ASSERT_EQ(stalled.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  stop.request_stop();
  ASSERT_EQ(job.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const Result result = job.get();
  // A stop in mid-transfer surfaces as curl's abort error behind the file's path.
  EXPECT_EQ(result.error, std::string("Data/big.bin: Release download failed. ") +
                              curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
  EXPECT_EQ(result.gameExecutable, Executable(OldBuild()));
  EXPECT_EQ(Reports(), std::vector<ReportSeen>{});
  EXPECT_FALSE(fs::exists(BuildDir(draft.commit)));
  EXPECT_TRUE(fs::exists(StagingDir(draft.commit) / "Data/big.bin.part"));

  server_.SetFaults({});
  // Drops the cancelled run's paths, so that the list below holds the resumed run alone.
  Fetched();
  EXPECT_EQ(Run().error, "");
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
  // The five small files were staged before the stall and still verify, so only the unfinished one
  // is requested.
  EXPECT_EQ(Fetched(), (Paths{ManifestPath, "viriru/alpha/builds/two/Data/big.bin"}));
}

// The same cancel while the launcher file arrives: no report, and no staged launcher for a
// handoff.
TEST_F(FtpsUpdateJobTest, ACancelDuringTheLauncherDownloadHandsOutNoLauncherAndNoReport) {
  InstallBuild(exeDir_, OldBuild());
  ReleaseDraft draft = NewBuild();
  draft.launcherVersion = 7;
  draft.launcher = {"launchers/win/KestovaLauncher.exe", std::string(300000, 'L')};
  Publish(draft);
  server_.SetFaults({.stallAfterBytes = 100000});

  std::stop_source stop;
  std::promise<void> stalled;
  bool signalled = false;
  // Everything the server sends before it goes silent.
  const double stallPoint = 100000.0 / 300000.0;
  // Launcher progress is measured against the launcher file alone, so the stall point is a plain
  // third, with no game files in the total.
  const ProgressCallback watchLauncher = [&](Progress progress) {
    if (!signalled && progress.text == "Downloading launcher" && progress.value >= stallPoint) {
      signalled = true;
      stalled.set_value();
    }
  };
  std::future<Result> job = std::async(std::launch::async, [&] {
    return RunUpdateJob(exeDir_, stop.get_token(), watchLauncher);
  });
  ASSERT_EQ(stalled.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  stop.request_stop();
  ASSERT_EQ(job.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const Result result = job.get();
  EXPECT_EQ(result.error, draft.launcher.path + ": Release download failed. " +
                              curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
  // Both fields stay at their defaults, so a caller finds nothing to hand over to.
  EXPECT_EQ(result.stagedLauncher, fs::path());
  EXPECT_EQ(result.launcherVersion, 0u);
  EXPECT_EQ(result.gameExecutable, Executable(OldBuild()));
  EXPECT_EQ(Reports(), std::vector<ReportSeen>{});
  const fs::path staged = GameDir() / "launcher-update" / "KestovaLauncher.exe";
  EXPECT_FALSE(fs::exists(staged));
  // += extends the file name itself, where / would add a path component.
  EXPECT_TRUE(fs::exists(fs::path(staged) += ".part"));
}

TEST_F(FtpsUpdateJobTest, AFailedRunSendsItsReportAndASuccessfulOneSendsWhatIsLeft) {
  const ReleaseDraft draft = NewBuild();
  Publish(draft);
  // The manifest still lists the file, so the job gets as far as the game update and fails on this
  // download.
  fs::remove(server_.Root() / "viriru/alpha/builds/two/readme.txt");
  const Result failed = Run();
  ASSERT_NE(failed.error, "");
  EXPECT_EQ(ReportsIn(server_.LogsDir()), (std::vector<ReportSeen>{{"update_game", draft.commit, failed.error}}));
  EXPECT_EQ(ReportsIn(exeDir_ / "data" / "launcher-reports"), std::vector<ReportSeen>{});

  // A report left by an earlier session goes out with the next successful run.
  WriteBytes(exeDir_ / "data" / "launcher-reports" / (std::string(32, 'a') + ".log"), "stage=earlier\nerror=\n");
  // Puts back the deleted readme.txt, so that this run can succeed.
  Publish(draft);
  EXPECT_EQ(Run().error, "");
  EXPECT_EQ(ReportsIn(exeDir_ / "data" / "launcher-reports"), std::vector<ReportSeen>{});
  // The failed run's report and the earlier session's; the successful run adds none of its own.
  EXPECT_EQ(ReportsIn(server_.LogsDir()).size(), 2u);
}

}  // namespace
}  // namespace KestovaLauncher
