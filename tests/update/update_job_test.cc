#include "update/update_job.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "release/file_util.h"
#include "support/immutable_file.h"
#include "support/links.h"
#include "support/open_watch.h"
#include "support/release_publisher.h"
#include "update/steps.h"
#include "update/update_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using NameList = std::vector<std::string>;

// Takes the list by value so a braced list can be passed and a sorted copy returned. Names() is
// compared with the result element by element, so an expectation in another order would fail even
// with the right entries.
NameList Sorted(NameList names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Joined to the served root with the path operator "/", which needs a relative right-hand side: an
// absolute path there would replace the root instead of extending it.
const std::string ManifestPath(ManifestServerPath);

// The expected error of a game or launcher file that the server does not have: the path from the
// manifest, then the general text, then curl's own words. Asking curl for its words keeps the
// expectation valid whichever way the linked libcurl phrases them.
std::string FileDownloadFailed(const std::string& path) {
  return path + ": Release download failed. " + curl_easy_strerror(CURLE_FILE_COULDNT_READ_FILE);
}
// The manifest's failure carries no path in front, which tells it apart from the failure of a
// listed file.
const std::string ManifestMissing =
    std::string("Release download failed. ") + curl_easy_strerror(CURLE_FILE_COULDNT_READ_FILE);

// The game step's reports follow the release's bytes: each file begins at the bytes done
// before it, and its download rises from there to the bytes done after it.
void ExpectGameProgress(const std::vector<Progress>& reports, const Release& release) {
  // Summed as integers and turned to double only for the division, so each expected fraction comes
  // from exact byte counts. The release must hold at least one byte: with a total of 0 the
  // fractions are NaN, and the range checks below fail on NaN.
  std::uint64_t total = 0;
  for (const FileEntry& file : release.files) total += file.bytes;
  std::size_t next = 0;
  std::uint64_t done = 0;
  double last = 0.0;
  for (std::size_t i = 0; i < release.files.size(); ++i) {
    const std::string text = Downloading(i + 1, release.files.size());
    // Guards the indexing on the next line. In a helper, ASSERT leaves the helper alone; the
    // calling test goes on after it.
    ASSERT_LT(next, reports.size()) << "no report for " << text;
    // The first report of a file must be exactly the bytes done before it. With files of 100 and
    // 300 bytes the second one begins at 100 / 400 = 0.25 and may rise to 1.0.
    EXPECT_EQ(reports[next], (Progress{text, static_cast<double>(done) / static_cast<double>(total)}));
    const double end = static_cast<double>(done + release.files[i].bytes) / static_cast<double>(total);
    // Takes the run of reports that carry this file's text, the beginning included. A file that
    // was kept or copied has a run of one. Since last is not reset between files, a value that
    // falls at the border of two files fails as well.
    for (; next < reports.size() && reports[next].text == text; ++next) {
      EXPECT_GE(reports[next].value, last) << text;
      EXPECT_LE(reports[next].value, end) << text;
      last = reports[next].value;
    }
    done += release.files[i].bytes;
  }
  // Catches reports that belong to no file, for example a repeated text after the loop has moved
  // on to the next file.
  EXPECT_EQ(next, reports.size()) << "reports after the last file";
}

// Whole jobs against a "file://" server: a plain directory.
class UpdateJobTest : public UpdateJobFixture {
 protected:
  // The base class is constructed first, so Dir() can already be used here. The served directory
  // lies apart from what Reset() removes.
  UpdateJobTest() : server_(Dir() / "served") {}

  // Publishing the same draft again restores files that a test removed from the server; several
  // tests rely on this between their runs or rows.
  PublishedRelease Publish(const ReleaseDraft& draft) const { return PublishRelease(server_.Root(), draft); }
  // Removes every game file from the server and keeps the manifest, so a download fails.
  void Unserve() const {
    // Both trees have to go: a shared file is fetched from its bundle path and the others from
    // below the release's source path, so a tree left standing could still serve a download.
    fs::remove_all(server_.Root() / "viriru" / "alpha" / "builds");
    fs::remove_all(server_.Root() / "viriru" / "alpha" / "bundles");
  }
  // Hides the fixture's function of the same name and binds it to this test's server.
  std::vector<ReportSeen> Reports() const { return UpdateJobFixture::Reports(server_.Root()); }
  // A fresh launcher directory for the next row of a table.
  void Reset() const {
    // Takes the installed build, stagings and pending error reports of the previous row with it,
    // which is why a row can expect exactly one report. The served directory is not touched.
    fs::remove_all(exeDir_);
    fs::create_directories(exeDir_);
  }

  FileTestServer server_;
};

// The plain case that the other tests vary. An empty stagedLauncher together with launcherVersion
// 0 means that the job asks for no launcher handoff, and the game directory must end with nothing
// but the build and its state file.
TEST_F(UpdateJobTest, InstallsTheOfferedBuildIntoAnEmptyLauncherDirectory) {
  const ReleaseDraft draft = NewBuild();
  const PublishedRelease published = Publish(draft);
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.gameExecutable, Executable(draft));
  EXPECT_EQ(result.stagedLauncher, fs::path());
  EXPECT_EQ(result.launcherVersion, 0u);
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
  EXPECT_EQ(ReadBytes(CurrentJson()), published.signedText);
  EXPECT_EQ(Names(GameDir()), Sorted({draft.commit, "current.json"}));
  EXPECT_EQ(Reports(), std::vector<ReportSeen>{});
  // The two lines below index progress_, so a shorter list has to end the test here. Both checks
  // report -1.0 instead of a fraction; StepProgress() leaves them out, so the game step can be
  // checked from its first file on.
  ASSERT_GE(progress_.size(), 2u);
  EXPECT_EQ(progress_[0], (Progress{Checking, -1.0}));
  EXPECT_EQ(progress_[1], (Progress{CheckingGame, -1.0}));
  ExpectGameProgress(StepProgress(), published.release);
}

TEST_F(UpdateJobTest, TheInstalledBuildOfTheOfferedReleaseCostsNothing) {
  const ReleaseDraft draft = NewBuild();
  const PublishedRelease installed = InstallBuild(exeDir_, draft);
  // The same manifest in other bytes (white space around it), so any rewrite would show.
  Publish(draft);
  WriteBytes(server_.Root() / ManifestPath, " " + installed.signedText + "\n");
  // With the game files gone from the server, any attempt to download one would turn up in
  // result.error.
  Unserve();
  // What the clean-up removes: an old build and staging directories, also one of this commit.
  WriteBytes(BuildDir(TestCommit(7)) / "Game.exe", "older");
  WriteBytes(StagingDir(TestCommit(7)) / "Game.exe", "stale");
  // A staging directory of the offered commit has no further use once that build is installed, so
  // it must go like the ones of other commits.
  WriteBytes(StagingDir(draft.commit) / "Game.exe", "stale");

  // Set up before the job so that it sees each open below the build directory. An empty list
  // proves that an installed build is recognised without reading its files; where the watch is not
  // available this one check is left out.
  OpenWatch watch(BuildDir(draft.commit));
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.gameExecutable, Executable(draft));
  if (watch.Available()) { EXPECT_EQ(watch.Take(), NameList{}); }
  EXPECT_EQ(ReadBytes(CurrentJson()), installed.signedText);
  EXPECT_EQ(progress_, (std::vector<Progress>{{Checking, -1.0}, {CheckingGame, -1.0}}));
  EXPECT_EQ(Names(GameDir()), Sorted({draft.commit, "current.json"}));
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
  EXPECT_EQ(Reports(), std::vector<ReportSeen>{});
}

// Commit and file list match the installed build, so storing the new signed manifest is all the
// work there is. It must be stored, because the next job compares revisions against it: after this
// run an offer with revision 8 would count as older than 9.
TEST_F(UpdateJobTest, AHigherRevisionOfTheInstalledBuildRewritesOnlyTheState) {
  ReleaseDraft draft = NewBuild();
  InstallBuild(exeDir_, draft);
  draft.revision = 9;
  // Where files come from is no part of the build.
  draft.source = "viriru/alpha/builds/moved";
  draft.files[2].shared = true;
  const PublishedRelease offered = Publish(draft);
  // Has to follow Publish(), which would put the files back.
  Unserve();
  OpenWatch watch(BuildDir(draft.commit));
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.gameExecutable, Executable(draft));
  if (watch.Available()) { EXPECT_EQ(watch.Take(), NameList{}); }
  EXPECT_EQ(ReadBytes(CurrentJson()), offered.signedText);
  EXPECT_EQ(StepProgress(), std::vector<Progress>{});
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
}

// The two unchanged files are served in different ways, one as a bundle and one below the source
// path. Both are deleted, so neither way can hide a download of a file that the installed build
// already has.
TEST_F(UpdateJobTest, ANewBuildTakesUnchangedFilesFromTheInstalledOne) {
  InstallBuild(exeDir_, OldBuild());
  const ReleaseDraft draft = NewBuild();
  const PublishedRelease offered = Publish(draft);
  // Only what changed is served; the unchanged files must come from the installed build.
  fs::remove(server_.Root() / offered.release.files[1].bundle);
  fs::remove(server_.Root() / "viriru/alpha/builds/two/Data/b.txt");
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.gameExecutable, Executable(draft));
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
  EXPECT_EQ(ReadBytes(CurrentJson()), offered.signedText);
  EXPECT_EQ(Names(GameDir()), Sorted({draft.commit, "current.json"}));
  ExpectGameProgress(StepProgress(), offered.release);
}

TEST_F(UpdateJobTest, ADamagedOrMissingInstalledCopyIsDownloaded) {
  InstallBuild(exeDir_, OldBuild());
  // Same length as the real content, with the last letter changed. A size check would accept it,
  // so the job has to compare the digest before it takes a file over from the installed build.
  WriteBytes(BuildDir(TestCommit(1)) / "Data/b.txt", "ordinary file that stayS");
  fs::remove(BuildDir(TestCommit(1)) / "Data/a.pak");
  const ReleaseDraft draft = NewBuild();
  Publish(draft);
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
}

// The state names the offered commit, but the missing file makes the build incomplete, so the job
// stages it again. Game.exe can then come from nowhere but the installed directory, which means
// the staging must be complete before that directory is removed.
TEST_F(UpdateJobTest, AnIncompleteInstalledBuildOfTheSameCommitIsRebuilt) {
  ReleaseDraft draft = NewBuild();
  InstallBuild(exeDir_, draft);
  fs::remove(BuildDir(draft.commit) / "readme.txt");
  WriteBytes(BuildDir(draft.commit) / "unlisted.txt", "not part of the build");
  const PublishedRelease offered = Publish(draft);
  // Everything but the missing file is taken from the installed copy.
  fs::remove(server_.Root() / "viriru/alpha/builds/two/Game.exe");
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.gameExecutable, Executable(draft));
  // The build directory is replaced whole: the unlisted file goes with it.
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
  EXPECT_EQ(ReadBytes(CurrentJson()), offered.signedText);
}

// Puts each staged file into a different condition. A staged file is kept if size and digest match
// and is otherwise fetched again. The leftover part file must not reach the finished build either,
// since the tree comparison would show it as an extra entry.
TEST_F(UpdateJobTest, AnInterruptedStagingIsResumedFileByFile) {
  const ReleaseDraft draft = NewBuild();
  const PublishedRelease offered = Publish(draft);
  const fs::path staging = StagingDir(draft.commit);
  WriteBytes(staging / "Game.exe", draft.files[0].content);               // verifies: kept
  WriteBytes(staging / "Data/b.txt", "ordinary file that stayS");       // same size, damaged
  WriteBytes(staging / "readme.txt", "short");                          // wrong size
  WriteBytes(staging / "Data/a.pak.part", "shared pak");                // half a download
  fs::create_directories(staging / "Data/c.pak");                       // an empty directory
  // Kept files need no server copy.
  fs::remove(server_.Root() / "viriru/alpha/builds/two/Game.exe");
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(ReadBytes(CurrentJson()), offered.signedText);
}

// An empty directory in a file's place is cleared away, as the test before shows, but the removal
// is not recursive. With something inside it fails, and the job ends before a build directory or a
// state file exists.
TEST_F(UpdateJobTest, ANonEmptyDirectoryAtAStagedFileFailsWithTheRemoval) {
  const ReleaseDraft draft = NewBuild();
  Publish(draft);
  WriteBytes(StagingDir(draft.commit) / "readme.txt" / "inside", "x");
  const Result result = Run();
  EXPECT_NE(result.error.find("remove"), std::string::npos) << result.error;
  EXPECT_FALSE(fs::exists(BuildDir(draft.commit)));
  EXPECT_FALSE(fs::exists(CurrentJson()));
}

// The file at index 3 is a shared one, so deleting its bundle breaks it and nothing else. The
// error must name Data/c.pak, the path in the manifest, and not the bundle path that was
// requested.
TEST_F(UpdateJobTest, FilesComeFromTheirBundleOrFromTheSourceAndFailuresNameTheManifestPath) {
  const ReleaseDraft draft = NewBuild();
  const PublishedRelease offered = Publish(draft);
  fs::remove(server_.Root() / offered.release.files[3].bundle);
  const Result shared = Run();
  EXPECT_EQ(shared.error, FileDownloadFailed("Data/c.pak"));
  EXPECT_EQ(Reports(), (std::vector<ReportSeen>{{"update_game", draft.commit, shared.error}}));

  // A bundle served under the source path is not looked for there.
  Reset();
  WriteBytes(server_.Root() / "viriru/alpha/builds/two/Data/c.pak", draft.files[3].content);
  EXPECT_EQ(Run().error, FileDownloadFailed("Data/c.pak"));
  Reset();
  // The opposite case: the bundle is written back below and a file of the source path is removed.
  // Without the bundle the job would stop at Data/c.pak again, because files are handled in
  // manifest order and readme.txt comes later.
  fs::remove(server_.Root() / "viriru/alpha/builds/two/readme.txt");
  WriteBytes(server_.Root() / offered.release.files[3].bundle, draft.files[3].content);
  EXPECT_EQ(Run().error, FileDownloadFailed("readme.txt"));
}

TEST_F(UpdateJobTest, ThreeLevelPathsEnsureBothDirectoriesOuterFirst) {
  ReleaseDraft draft = NewBuild();
  draft.files.push_back({"Maps/Level1/map.dat", "a map"});
  Publish(draft);
  EXPECT_EQ(Run().error, "");
  EXPECT_EQ(ReadBytes(BuildDir(draft.commit) / "Maps/Level1/map.dat"), "a map");

  Reset();
  // Blocks the outer of the two levels. The error names Maps and not Level1, which shows that the
  // levels are checked from the outside in and that the job stops at the first one that is no
  // directory.
  WriteBytes(StagingDir(draft.commit) / "Maps", "a file where the outer directory goes");
  const Result result = Run();
  EXPECT_EQ(result.error, "Launcher directory is obstructed: Maps.");
  EXPECT_EQ(Reports(), (std::vector<ReportSeen>{{"update_game", draft.commit, result.error}}));
}

// The revision is checked first, then the commit, then the build itself. With revision 3
// installed, an offer of revision 2 is "older" whatever else differs; another commit needs a
// revision above 3; the same commit must list the same files and executable at any revision.
TEST_F(UpdateJobTest, TheReleaseRulesInTheirOrder) {
  const ReleaseDraft installed = OldBuild();  // revision 3
  const ReleaseDraft other = NewBuild();
  // Builds an offer from a copy of the installed draft, so a row differs from it in the named
  // fields and nowhere else.
  auto with = [&](auto change) {
    ReleaseDraft draft = installed;
    change(draft);
    return draft;
  };
  const std::string older = "The server offered an older game release.";
  const std::string sameRevision = "The server changed the game without increasing the release revision.";
  const std::string changedBuild = "The server changed an already installed game build.";
  // The file at index 3 is readme.txt, whose installed content has 10 bytes. "new readme" also has
  // 10, so that row changes the digest alone, while "older readme" has 12 and changes the size.
  // Order and letter case of the paths count too; source, bundles and launcher do not.
  const struct {
    const char* name;
    ReleaseDraft offered;
    std::string error;  // empty: allowed
  } cases[] = {
      {"same release", installed, ""},
      {"lower revision", with([](ReleaseDraft& s) { s.revision = 2; }), older},
      {"lower revision comes before a changed build",
       with([](ReleaseDraft& s) { s.revision = 2; s.files[0].content = "changed"; }), older},
      {"lower revision, other commit", with([&](ReleaseDraft& s) { s.revision = 2; s.commit = other.commit; }), older},
      {"other commit, same revision", with([&](ReleaseDraft& s) { s.commit = other.commit; }), sameRevision},
      {"other commit, higher revision", with([&](ReleaseDraft& s) { s.revision = 4; s.commit = other.commit; }), ""},
      {"changed digest", with([](ReleaseDraft& s) { s.revision = 4; s.files[3].content = "new readme"; }), changedBuild},
      {"changed size", with([](ReleaseDraft& s) { s.files[3].content = "older readme"; }), changedBuild},
      {"another order",
       with([](ReleaseDraft& s) { std::swap(s.files[1], s.files[2]); }), changedBuild},
      {"a file more", with([](ReleaseDraft& s) { s.files.push_back({"extra.txt", "x"}); }), changedBuild},
      {"a file less", with([](ReleaseDraft& s) { s.files.pop_back(); }), changedBuild},
      {"path in another letter case", with([](ReleaseDraft& s) { s.files[3].path = "README.txt"; }), changedBuild},
      {"another executable", with([](ReleaseDraft& s) { s.executable = "readme.txt"; }), changedBuild},
      {"only bundle and source changed",
       with([](ReleaseDraft& s) { s.source = "viriru/alpha/elsewhere"; s.files[1].shared = false; s.files[2].shared = true; }),
       ""},
      {"only the launcher changed",
       with([](ReleaseDraft& s) { s.launcherVersion = 5; s.launcher = {"other/Launcher.exe", "other launcher"}; }), ""},
  };
  for (const auto& row : cases) {
    Reset();
    const PublishedRelease before = InstallBuild(exeDir_, installed);
    Publish(row.offered);
    const Result result = Run();
    EXPECT_EQ(result.error, row.error) << row.name;
    // Allowed offers end here: what such a job installs is the subject of other tests.
    if (row.error.empty()) continue;
    // Refused before anything changed, and the installed build can still be started.
    EXPECT_EQ(result.gameExecutable, Executable(installed)) << row.name;
    // The report carries the offered commit, because the manifest had been read and verified
    // before a rule refused it. When the manifest itself cannot be used, the installed commit
    // stands there instead.
    EXPECT_EQ(Reports(), (std::vector<ReportSeen>{{"check_release", row.offered.commit, row.error}})) << row.name;
    EXPECT_EQ(ReadBytes(CurrentJson()), before.signedText) << row.name;
    EXPECT_EQ(Names(GameDir()), Sorted({installed.commit, "current.json"})) << row.name;
    EXPECT_EQ(TreeOf(BuildDir(installed.commit)), TreeOf(installed)) << row.name;
  }
}

// The rules read the installed revision from current.json and not from the files of the build.
// Otherwise, deleting one file would be enough to make an older release acceptable. The missing
// Game.exe shows in the empty gameExecutable and nowhere else.
TEST_F(UpdateJobTest, TheRulesCompareAgainstAnIncompleteInstalledBuildToo) {
  const ReleaseDraft installed = OldBuild();
  InstallBuild(exeDir_, installed);
  fs::remove(BuildDir(installed.commit) / "Game.exe");
  ReleaseDraft offered = installed;
  offered.revision = 2;
  Publish(offered);
  const Result result = Run();
  EXPECT_EQ(result.error, "The server offered an older game release.");
  EXPECT_EQ(result.gameExecutable, fs::path());
}

// What the release check makes of the installed state; the manifest download then fails,
// so the Result shows whether the installed build was found complete.
TEST_F(UpdateJobTest, WhatCountsAsACompleteInstalledBuild) {
  // A build is complete if its directory is a real one and each listed file is a regular file of
  // the listed size. Content is not hashed: "OLD README" has the 10 bytes of "old readme" and
  // passes, while "old readme!" has 11 and fails. Unlisted files do not matter.
  const ReleaseDraft installed = OldBuild();
  const fs::path build = BuildDir(installed.commit);
  const struct {
    const char* name;
    std::function<bool(const fs::path& build)> change;  // false: cannot be made here
    bool complete;
  } cases[] = {
      {"as installed", [](const fs::path&) { return true; }, true},
      {"an unlisted file more", [](const fs::path& b) { WriteBytes(b / "extra.bin", "x"); return true; }, true},
      {"a changed file of the right size",
       [](const fs::path& b) { WriteBytes(b / "readme.txt", "OLD README"); return true; }, true},
      {"a listed file missing", [](const fs::path& b) { return fs::remove(b / "Data/b.txt"); }, false},
      {"a file of another size", [](const fs::path& b) { WriteBytes(b / "readme.txt", "old readme!"); return true; }, false},
      {"a directory in place of a file",
       [](const fs::path& b) { fs::remove(b / "readme.txt"); fs::create_directory(b / "readme.txt"); return true; }, false},
      {"a link in place of a file",
       [](const fs::path& b) {
         // The real file moves aside and the link points to it, so following the link would find
         // the right size and content. The row fails if the job looks through the link instead of
         // at it.
         fs::rename(b / "readme.txt", b / "readme.real");
         return MakeSymbolicLink(b / "readme.real", b / "readme.txt");
       },
       false},
      {"a link in place of the build directory",
       [](const fs::path& b) {
         // The parameter is const, so the suffix is added to a temporary copy of the path. As
         // above, the link leads to a complete build, and it is the link alone that makes the
         // build count as incomplete.
         fs::rename(b, fs::path(b) += ".real");
         return MakeSymbolicLink(fs::path(b) += ".real", b);
       },
       false},
  };
  for (const auto& row : cases) {
    Reset();
    InstallBuild(exeDir_, installed);
    // Also false where fs::remove deleted nothing, so a change that did not take place is never
    // judged as if it had.
    if (!row.change(build)) {
      std::cout << "skipped row without links: " << row.name << "\n";
      continue;
    }
    fs::remove(server_.Root() / ManifestPath);
    const Result result = Run();
    EXPECT_EQ(result.error, ManifestMissing) << row.name;
    EXPECT_EQ(result.gameExecutable, row.complete ? Executable(installed) : fs::path()) << row.name;
    // The commit comes from the state file, so it is reported for the incomplete builds too,
    // although their gameExecutable is empty.
    EXPECT_EQ(Reports(), (std::vector<ReportSeen>{{"check_release", installed.commit, ManifestMissing}})) << row.name;
  }
}

// A state path that is no regular file is treated as absent and does not fail the job by itself.
// The deleted manifest then ends each row early, and the empty commit in the report shows that no
// installed release was found.
TEST_F(UpdateJobTest, ALocalStateThatIsNoFileMeansNothingIsInstalled) {
  const ReleaseDraft draft = NewBuild();
  const PublishedRelease offered = Publish(draft);
  const struct {
    const char* name;
    std::function<bool(const fs::path& state)> make;
  } cases[] = {
      {"a directory", [](const fs::path& state) { return fs::create_directories(state / "inside"); }},
      {"a link to a valid state",
       [&](const fs::path& state) {
         // The link's target is a complete, correctly signed state. If the job followed the link,
         // the report below would carry the commit of that release instead of an empty one.
         WriteBytes(state.parent_path() / "real.json", offered.signedText);
         return MakeSymbolicLink(state.parent_path() / "real.json", state);
       }},
  };
  for (const auto& row : cases) {
    Reset();
    fs::create_directories(GameDir());
    if (!row.make(CurrentJson())) continue;
    fs::remove(server_.Root() / ManifestPath);
    const Result missing = Run();
    EXPECT_EQ(missing.error, ManifestMissing) << row.name;
    EXPECT_EQ(Reports(), (std::vector<ReportSeen>{{"check_release", "", ManifestMissing}})) << row.name;
    // Puts the manifest back, which the next row deletes again.
    Publish(draft);
  }
}

// White space after the manifest does not disturb its signature, so padding reaches the size limit
// without a second fault: exactly MaxManifestBytes is accepted, one byte more is refused for its
// size. The altered row swaps six letters for six others, which leaves the length unchanged and
// the signature wrong.
TEST_F(UpdateJobTest, ALocalStateThatFailsItsChecksFailsEveryJob) {
  const ReleaseDraft installed = OldBuild();
  const struct {
    const char* name;
    std::function<std::string(const std::string& signedText)> state;
    std::string error;
  } cases[] = {
      {"altered after signing",
       [](std::string text) { return text.replace(text.find("readme.txt"), 6, "README"); },
       "The release signature could not be verified."},
      {"2 MiB exactly", [](std::string text) { return text + std::string(MaxManifestBytes - text.size(), ' '); },
       ""},
      {"one byte over 2 MiB",
       [](std::string text) { return text + std::string(MaxManifestBytes + 1 - text.size(), ' '); },
       "Local launcher file exceeds its size limit."},
  };
  // The server offers a valid manifest in each row, so a failing row shows that a bad local state
  // is not replaced by a download.
  Publish(installed);
  for (const auto& row : cases) {
    Reset();
    const PublishedRelease before = InstallBuild(exeDir_, installed);
    WriteBytes(CurrentJson(), row.state(before.signedText));
    const Result result = Run();
    EXPECT_EQ(result.error, row.error) << row.name;
    if (row.error.empty()) {
      EXPECT_EQ(result.gameExecutable, Executable(installed)) << row.name;
      continue;
    }
    EXPECT_EQ(result.gameExecutable, fs::path()) << row.name;
    // The commit is empty because nothing from a refused state is used, although the build it
    // belongs to lies untouched on the disk.
    EXPECT_EQ(Reports(), (std::vector<ReportSeen>{{"check_release", "", row.error}})) << row.name;
    EXPECT_EQ(TreeOf(BuildDir(installed.commit)), TreeOf(installed)) << row.name;
  }
}

// Each step makes the directories it needs, and a file or a link where one belongs fails the step
// that comes upon it. The game directory is needed first, by the release check; the staging
// belongs to the game step and launcher-update to the launcher step.
TEST_F(UpdateJobTest, ObstructedLevelsFailTheirStep) {
  const ReleaseDraft draft = NewBuild();
  ReleaseDraft launcher = draft;
  // Versions up to 6 leave the running launcher alone, as a later test shows, so 7 is what sends
  // the job into the launcher step.
  launcher.launcherVersion = 7;
  const struct {
    const char* name;
    const ReleaseDraft& offered;
    std::function<bool(const fs::path& game)> obstruct;
    std::string stage;
    std::string error;
  } cases[] = {
      {"game is a file", draft, [](const fs::path& game) { WriteBytes(game, "file"); return true; },
       "check_release", "Launcher directory is obstructed: game."},
      {"game is a link to a directory", draft,
       [](const fs::path& game) {
         // The target is a real directory, so the link would work if it were followed. The row
         // expects it to be refused all the same.
         fs::create_directories(fs::path(game) += ".real");
         return MakeSymbolicLink(fs::path(game) += ".real", game);
       },
       "check_release", "Launcher directory is obstructed: game."},
      {"the staging directory is a file", draft,
       [&](const fs::path& game) { WriteBytes(game / ("download-" + draft.commit), "file"); return true; },
       "update_game", "Launcher directory is obstructed: download-" + draft.commit + "."},
      {"a staging level is a file", draft,
       [&](const fs::path& game) { WriteBytes(game / ("download-" + draft.commit) / "Data", "file"); return true; },
       "update_game", "Launcher directory is obstructed: Data."},
      {"launcher-update is a file", launcher,
       [](const fs::path& game) { WriteBytes(game / "launcher-update", "file"); return true; },
       "update_launcher", "Launcher directory is obstructed: launcher-update."},
  };
  for (const auto& row : cases) {
    Reset();
    Publish(row.offered);
    if (!row.obstruct(GameDir())) continue;
    const Result result = Run();
    EXPECT_EQ(result.error, row.error) << row.name;
    // Nothing is installed in these rows. The release check therefore has no commit to report,
    // while the later steps already know the offered one.
    const std::string commit = row.stage == "check_release" ? "" : draft.commit;
    EXPECT_EQ(Reports(), (std::vector<ReportSeen>{{row.stage, commit, row.error}})) << row.name;
    EXPECT_EQ(result.stagedLauncher, fs::path()) << row.name;
    EXPECT_EQ(result.launcherVersion, 0u) << row.name;
  }
}

// A failure must not lose what an earlier step had learned: rows with an installed build still
// return its executable, so the old game can be started. The release check reports the installed
// commit, and the later steps report the offered one.
TEST_F(UpdateJobTest, FailuresInEachStepKeepWhatTheJobHadFound) {
  const ReleaseDraft installed = OldBuild();
  const ReleaseDraft offered = NewBuild();
  ReleaseDraft launcher = offered;
  launcher.launcherVersion = 7;
  launcher.launcher = {"launchers/win/KestovaLauncher.exe", "launcher seven"};
  const std::string badSignature = "The release signature could not be verified.";
  const struct {
    const char* name;
    bool install;
    const ReleaseDraft& draft;
    // Called after Publish() and given the published release, so a row can take the path it breaks
    // from the manifest.
    std::function<void(const fs::path& served, const Release& release)> breakServer;
    std::string stage;
    std::string commit;
    std::string error;
  } cases[] = {
      {"no manifest, nothing installed", false, offered,
       [](const fs::path& s, const Release&) { fs::remove(s / ManifestPath); }, "check_release", "",
       ManifestMissing},
      {"no manifest", true, offered, [](const fs::path& s, const Release&) { fs::remove(s / ManifestPath); },
       "check_release", installed.commit, ManifestMissing},
      {"a manifest altered after signing", true, offered,
       [](const fs::path& s, const Release&) {
         // Replaces six letters by six others, which keeps the text well formed and of the same
         // length. The signature check is what has to notice it.
         std::string text = ReadBytes(s / ManifestPath);
         WriteBytes(s / ManifestPath, text.replace(text.find("readme.txt"), 6, "README"));
       },
       "check_release", installed.commit, badSignature},
      {"a game file missing", true, offered,
       [](const fs::path& s, const Release&) { fs::remove(s / "viriru/alpha/builds/two/Game.exe"); }, "update_game",
       offered.commit, FileDownloadFailed("Game.exe")},
      {"a game file missing, nothing installed", false, offered,
       [](const fs::path& s, const Release&) { fs::remove(s / "viriru/alpha/builds/two/Game.exe"); }, "update_game",
       offered.commit, FileDownloadFailed("Game.exe")},
      {"a damaged game file", true, offered,
       [](const fs::path& s, const Release&) { WriteBytes(s / "viriru/alpha/builds/two/readme.txt", "new README"); },
       "update_game", offered.commit, "readme.txt: downloaded file did not match its signed checksum."},
      {"a short game file", true, offered,
       [](const fs::path& s, const Release&) { WriteBytes(s / "viriru/alpha/builds/two/readme.txt", "new"); },
       "update_game", offered.commit, "readme.txt: downloaded file did not match its signed checksum."},
      {"the launcher missing", true, launcher,
       [](const fs::path& s, const Release& r) { fs::remove(s / r.launcher.path); }, "update_launcher",
       offered.commit, FileDownloadFailed("launchers/win/KestovaLauncher.exe")},
  };
  for (const auto& row : cases) {
    Reset();
    // The previous row's damage lies in the served directory, which Reset() leaves alone, so the
    // whole root is removed before publishing again.
    fs::remove_all(server_.Root());
    if (row.install) InstallBuild(exeDir_, installed);
    const PublishedRelease published = Publish(row.draft);
    row.breakServer(server_.Root(), published.release);
    const Result result = Run();
    EXPECT_EQ(result.error, row.error) << row.name;
    EXPECT_EQ(Reports(), (std::vector<ReportSeen>{{row.stage, row.commit, row.error}})) << row.name;
    EXPECT_EQ(result.gameExecutable, row.install ? Executable(installed) : fs::path()) << row.name;
    EXPECT_EQ(result.stagedLauncher, fs::path()) << row.name;
    EXPECT_EQ(result.launcherVersion, 0u) << row.name;
    // Holds for the damaged files too: "new README" has the right length and the wrong digest,
    // "new" is too short. Both give the same error before a build directory for the offered commit
    // exists.
    EXPECT_FALSE(fs::exists(BuildDir(offered.commit))) << row.name;
    if (row.install) { EXPECT_EQ(TreeOf(BuildDir(installed.commit)), TreeOf(installed)) << row.name; }
  }
}

// The total is 400 bytes. The first file runs from 0 to 100 / 400 = 0.25, the empty one reports
// its beginning at 0.25 and nothing more, and the last goes from 0.25 to 400 / 400 = 1.0. One
// report follows each non-empty beginning, as such small files arrive in one piece.
TEST_F(UpdateJobTest, ProgressOfThreeFilesOf100And0And300Bytes) {
  ReleaseDraft draft;
  draft.files = {{"Game.exe", std::string(100, 'a')}, {"empty.bin", ""}, {"big.bin", std::string(300, 'c')}};
  Publish(draft);
  EXPECT_EQ(Run().error, "");
  EXPECT_EQ(progress_, (std::vector<Progress>{
                           {Checking, -1.0},
                           {CheckingGame, -1.0},
                           {Downloading(1, 3), 0.0},
                           {Downloading(1, 3), 0.25},
                           {Downloading(2, 3), 0.25},
                           {Downloading(3, 3), 0.25},
                           {Downloading(3, 3), 1.0},
                       }));
}

// Here the total is 0, so each value is 0.0 / 0.0. NaN is not equal to itself under a plain
// comparison, so this expectation depends on the equality of Progress accepting a pair of NaNs.
// The job must finish and install the empty files regardless.
TEST_F(UpdateJobTest, AReleaseOfEmptyFilesReportsNotANumber) {
  ReleaseDraft draft;
  draft.files = {{"Game.exe", ""}, {"empty.bin", ""}};
  Publish(draft);
  EXPECT_EQ(Run().error, "");
  const double nan = std::nan("");
  EXPECT_EQ(StepProgress(), (std::vector<Progress>{{Downloading(1, 2), nan}, {Downloading(2, 2), nan}}));
  EXPECT_EQ(ReadBytes(BuildDir(draft.commit) / "empty.bin"), "");
}

TEST_F(UpdateJobTest, KeptAndCopiedFilesReportOnlyTheirBeginning) {
  InstallBuild(exeDir_, OldBuild());
  ReleaseDraft draft = NewBuild();
  draft.files.resize(3);  // Game.exe is new; the two others are copied
  draft.files.push_back({"many/1.bin", "1"});
  // Adds eleven files to the four already there, which makes 15 and takes the counter in the
  // progress text to two digits.
  for (int i = 2; i <= 12; ++i) draft.files.push_back({"many/" + std::to_string(i) + ".bin", "22"});
  const PublishedRelease offered = Publish(draft);
  // Already staged with the right content, so the job keeps it and has nothing to download for it.
  WriteBytes(StagingDir(draft.commit) / "Game.exe", draft.files[0].content);
  EXPECT_EQ(Run().error, "");
  const std::vector<Progress> step = StepProgress();
  ExpectGameProgress(step, offered.release);
  // Game.exe kept, the next two copied: one report each.
  ASSERT_GE(step.size(), 4u);
  EXPECT_EQ(step[1].text, Downloading(2, 15));
  EXPECT_EQ(step[2].text, Downloading(3, 15));
  EXPECT_EQ(step[3].text, Downloading(4, 15));
  // Written out in full, not built with Downloading(), so the wording and spacing of the text are
  // pinned as well.
  EXPECT_EQ(step.back().text, "Downloading game   15/15");
}

// A name is removed if it is exactly a commit in lower-case hex, or "download-" followed by one.
// Whether it is a file or a directory and what it holds play no part.
TEST_F(UpdateJobTest, TheCleanUpRemovesBuildsAndStagingsByTheirNamesAlone) {
  const ReleaseDraft draft = NewBuild();
  InstallBuild(exeDir_, draft);
  Publish(draft);
  const std::string hex = TestCommit(5);
  // Of another commit: Windows would take the upper-case form of `hex` for the same name.
  std::string upper = TestCommit(10);
  // The cast matters because std::toupper is undefined for negative values, which a plain char can
  // hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const fs::path outside = Dir() / "outside";
  WriteBytes(outside / "kept.txt", "outside the launcher");
  const NameList removed = {hex, TestCommit(6), "download-" + hex, "download-" + TestCommit(6), "download-" + draft.commit};
  // Near misses: upper-case digits, one digit too few, one too many, and a prefix in another
  // letter case. The entry current.json.tmp can stand here as a full directory because the offered
  // release is already installed and no state is written; a job that writes one would fail on it.
  const NameList kept = {upper, hex.substr(1), hex + "0", "download-" + hex.substr(1), "download-" + hex + "0",
                      "Download-" + TestCommit(11), "download-" + upper, "launcher-update", "current.json.tmp", "other"};
  WriteBytes(GameDir() / removed[0] / "Game.exe", "a build");
  WriteBytes(GameDir() / removed[1], "a file of a build's name");
  WriteBytes(GameDir() / removed[2] / "Deep/file", "a staging");
  WriteBytes(GameDir() / removed[3], "a file of a staging's name");
  fs::create_directories(GameDir() / removed[4]);
  for (const std::string& name : kept) WriteBytes(GameDir() / name / "file", name);
  // The link bears a build's name and is missing from the expected list, so it has to go itself.
  // The directory it points to must keep its content.
  const std::string link = TestCommit(8);
  const bool linked = MakeSymbolicLink(outside, GameDir() / link);

  const Result result = Run();
  EXPECT_EQ(result.error, "");
  NameList expected = kept;
  expected.push_back(draft.commit);
  expected.push_back("current.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(GameDir()), expected);
  for (const std::string& name : kept) EXPECT_EQ(ReadBytes(GameDir() / name / "file"), name);
  if (linked) { EXPECT_EQ(ReadBytes(outside / "kept.txt"), "outside the launcher"); }
}

// Two removals are covered: the clean-up deletes the old build with the first two links, and the
// install deletes the stale directory of the offered commit with the third. Each must delete the
// link as an entry and not descend into its target.
TEST_F(UpdateJobTest, RemovedBuildsNeverReachThroughTheirLinks) {
  const fs::path outside = Dir() / "outside";
  WriteBytes(outside / "kept.txt", "outside the launcher");
  InstallBuild(exeDir_, OldBuild());
  const ReleaseDraft draft = NewBuild();
  // A stale build directory of the offered commit, replaced whole by the install.
  WriteBytes(BuildDir(draft.commit) / "stale.txt", "stale");
  if (!MakeSymbolicLink(outside, BuildDir(TestCommit(1)) / "Data" / "linked") ||
      !MakeSymbolicLink(outside / "kept.txt", BuildDir(TestCommit(1)) / "file-link") ||
      !MakeSymbolicLink(outside, BuildDir(draft.commit) / "linked"))
    GTEST_SKIP() << "no symbolic links here";
  Publish(draft);
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
  EXPECT_FALSE(fs::exists(BuildDir(TestCommit(1))));
  EXPECT_EQ(TreeOf(outside), (std::map<std::string, std::string>{{"kept.txt", "outside the launcher"}}));
}

// Windows refuses to delete a read-only file, which a game, a user or the copy from a build
// that had one (the standard copy keeps the attribute) leaves in a build directory. Neither the
// clean-up of the old build nor the install's removal of a stale build of the offered commit
// stops at one.
TEST_F(UpdateJobTest, BuildsHoldingReadOnlyFilesAreRemovedCompletely) {
  // Takes away the write bits and leaves the other permissions as they are.
  const auto makeReadOnly = [](const fs::path& file) {
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  };
  InstallBuild(exeDir_, OldBuild());
  const ReleaseDraft draft = NewBuild();
  Publish(draft);
  // This file is unchanged between the two builds, so it is also one the new build copies from the
  // old one.
  makeReadOnly(BuildDir(TestCommit(1)) / "Data" / "b.txt");
  makeReadOnly(WriteBytes(BuildDir(draft.commit) / "Data" / "stale.bin", "stale"));

  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
  EXPECT_EQ(Names(GameDir()), Sorted({draft.commit, "current.json"}));
}

// The old build is removed after the new one and its state are in place, so a failure there does
// not reach the Result. The next test blocks paths that the install itself needs, and there the
// job does fail.
TEST_F(UpdateJobTest, AnEntryTheCleanUpCannotRemoveStaysAndTheJobSucceeds) {
  InstallBuild(exeDir_, OldBuild());
  const ReleaseDraft draft = NewBuild();
  Publish(draft);
  const fs::path stuck = WriteBytes(BuildDir(TestCommit(1)) / "Data" / "stuck.bin", "held");
  ImmutableFile immutable(stuck);
  if (!immutable.Set()) GTEST_SKIP() << "no immutable files here";
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.gameExecutable, Executable(draft));
  EXPECT_TRUE(fs::exists(stuck));
  EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
}

// After every file is staged: the old build and its state stay as they were, and the next
// run finds the staged files again.
TEST_F(UpdateJobTest, FailuresAfterStagingLeaveTheInstalledBuildRunnable) {
  // Both blockers are met before current.json is replaced, so the old release stays the recorded
  // one and its executable is returned.
  const ReleaseDraft installed = OldBuild();
  const ReleaseDraft draft = NewBuild();
  const struct {
    const char* name;
    fs::path blocker;  // below the game directory; made immutable
    std::string operation;
  } cases[] = {
      {"the old build directory of the offered commit cannot be removed", fs::path(draft.commit) / "stuck.bin",
       "remove_all"},
      {"the state's temporary file cannot be removed", fs::path("current.json.tmp") / "stuck.bin", "remove"},
  };
  for (const auto& row : cases) {
    Reset();
    const PublishedRelease before = InstallBuild(exeDir_, installed);
    const PublishedRelease offered = Publish(draft);
    const fs::path stuck = WriteBytes(GameDir() / row.blocker, "held");
    ImmutableFile immutable(stuck);
    if (!immutable.Set()) GTEST_SKIP() << "no immutable files here";
    const Result result = Run();
    // Looks for the name of the failed operation alone, as the rest of the text depends on the
    // system.
    EXPECT_NE(result.error.find(row.operation), std::string::npos) << row.name << ": " << result.error;
    EXPECT_EQ(Reports(), (std::vector<ReportSeen>{{"update_game", draft.commit, result.error}})) << row.name;
    EXPECT_EQ(result.gameExecutable, Executable(installed)) << row.name;
    EXPECT_EQ(ReadBytes(CurrentJson()), before.signedText) << row.name;
    EXPECT_EQ(TreeOf(BuildDir(installed.commit)), TreeOf(installed)) << row.name;

    // The file must be released first, or the removal on the next line would fail in the same way
    // as the job's did. The first component of the blocker is the whole obstructing entry: the
    // commit's directory or current.json.tmp.
    immutable.Release();
    fs::remove_all(GameDir() / *row.blocker.begin());
    if (row.operation == "remove_all") {
      // Everything is staged already: the next run needs the server for the manifest only.
      Unserve();
    }
    // With the blocker gone the same job must succeed without any other repair. The second row
    // keeps a full server, so it asks for no more than that success.
    const Result next = Run();
    EXPECT_EQ(next.error, "") << row.name;
    EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft)) << row.name;
    EXPECT_EQ(ReadBytes(CurrentJson()), offered.signedText) << row.name;
    // Puts back what Unserve() took away before the next row runs.
    Publish(draft);
  }
}

// A file "X" is downloaded through "X.part": a release that also lists "X.part" would have the
// one replace the other.
TEST_F(UpdateJobTest, AReleaseListingAFileAndItsPartNameInstallsNoBrokenBuild) {
  // In the first row Data/x.bin.part is already staged when Data/x.bin is downloaded through that
  // very name and then renamed, so the listed part file is lost. In the second row x.bin is
  // finished before its part name is needed, and both files survive.
  const std::string clash = "The game release could not be staged completely: one of its files replaces another.";
  const struct {
    const char* name;
    std::vector<ReleaseFile> files;
    // False means that either outcome is accepted, as long as a success gives a correct build. The
    // row with another letter case needs this: the names collide or not depending on the file
    // system.
    bool mustFail;
  } cases[] = {
      {"part name first", {{"Game.exe", "game"}, {"Data/x.bin.part", "the part"}, {"Data/x.bin", "the file"}}, true},
      {"part name last", {{"Game.exe", "game"}, {"Data/x.bin", "the file"}, {"Data/x.bin.part", "the part"}}, false},
      {"part name in another case", {{"Game.exe", "game"}, {"Data/X.BIN.PART", "the part"}, {"Data/x.bin", "the file"}},
       false},
  };
  for (const auto& row : cases) {
    Reset();
    const ReleaseDraft installed = OldBuild();
    const PublishedRelease before = InstallBuild(exeDir_, installed);
    ReleaseDraft draft = NewBuild();
    draft.files = row.files;
    const PublishedRelease offered = Publish(draft);
    // A second run must not mend the first one's failure into a broken build either.
    for (int run = 1; run <= 2; ++run) {
      const Result result = Run();
      // The clash is demanded of the first run alone. By the second, x.bin is already staged and
      // verified, so fetching the lost part file again can complete the staging.
      if (row.mustFail && run == 1) { EXPECT_EQ(result.error, clash) << row.name; }
      if (result.error.empty()) {
        // Success has to mean a complete build: the digests are verified and the tree is compared,
        // so a file replaced by another would show up in both.
        EXPECT_TRUE(BuildVerifies(BuildDir(draft.commit), offered.release)) << row.name << " run " << run;
        EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft)) << row.name << " run " << run;
        break;
      }
      EXPECT_EQ(result.error, clash) << row.name << " run " << run;
      EXPECT_EQ(result.gameExecutable, Executable(installed)) << row.name;
      EXPECT_FALSE(fs::exists(BuildDir(draft.commit))) << row.name << " run " << run;
      EXPECT_EQ(ReadBytes(CurrentJson()), before.signedText) << row.name << " run " << run;
      EXPECT_EQ(TreeOf(BuildDir(installed.commit)), TreeOf(installed)) << row.name << " run " << run;
    }
  }
}

// The draft also holds a newer game build, but a launcher update comes first and ends the job. The
// installed game stays the one to start, and the new build is left to a later job.
TEST_F(UpdateJobTest, ALauncherUpdateStagesTheLauncherAndLeavesTheGame) {
  const ReleaseDraft installed = OldBuild();
  InstallBuild(exeDir_, installed);
  ReleaseDraft draft = NewBuild();
  draft.launcherVersion = 7;
  draft.launcher = {"launchers/win/KestovaLauncher.exe", std::string(100000, 'L')};
  Publish(draft);
  const fs::path staged = GameDir() / "launcher-update" / "KestovaLauncher.exe";
  const Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.stagedLauncher, staged);
  EXPECT_EQ(result.launcherVersion, 7u);
  EXPECT_EQ(result.gameExecutable, Executable(installed));
  EXPECT_EQ(ReadBytes(staged), draft.launcher.content);
  // Nothing else may remain beside the finished launcher, such as the part file of the download.
  EXPECT_EQ(Names(GameDir() / "launcher-update"), NameList{"KestovaLauncher.exe"});
  EXPECT_EQ(Names(GameDir()), Sorted({installed.commit, "current.json", "launcher-update"}));
  EXPECT_EQ(TreeOf(BuildDir(installed.commit)), TreeOf(installed));
  ASSERT_GE(progress_.size(), 3u);
  EXPECT_EQ(progress_[0], (Progress{Checking, -1.0}));
  EXPECT_EQ(progress_[1], (Progress{"Downloading launcher", 0.0}));
  for (std::size_t i = 2; i < progress_.size(); ++i) {
    EXPECT_EQ(progress_[i].text, "Downloading launcher");
    // Strictly greater, so a report that repeats the last value fails too.
    EXPECT_GT(progress_[i].value, progress_[i - 1].value);
    // The value is the bytes received over the launcher's size.
    const double received = progress_[i].value * 100000.0;
    EXPECT_EQ(received, std::round(received));
  }
  EXPECT_EQ(progress_.back().value, 1.0);
}

TEST_F(UpdateJobTest, AStagedLauncherIsUsedWhenItVerifiesAndReplacedWhenNot) {
  ReleaseDraft draft = NewBuild();
  draft.launcherVersion = 8;
  const PublishedRelease offered = Publish(draft);
  const fs::path staged = GameDir() / "launcher-update" / "KestovaLauncher.exe";
  WriteBytes(staged, draft.launcher.content);
  // With the server copy gone, success is possible only if the staged launcher is verified and
  // used. That is also why the progress stops at the beginning, 0.0.
  fs::remove(server_.Root() / draft.launcher.path);
  Result result = Run();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.stagedLauncher, staged);
  EXPECT_EQ(result.launcherVersion, 8u);
  EXPECT_EQ(result.gameExecutable, fs::path());
  EXPECT_EQ(progress_, (std::vector<Progress>{{Checking, -1.0}, {"Downloading launcher", 0.0}}));

  Publish(draft);
  // One damage keeps the size and breaks the digest, the other breaks the size. Both must lead to
  // a new download, and each run leaves a good launcher behind for the next to overwrite.
  for (const std::string& damage : {std::string(draft.launcher.content.size(), 'x'), std::string("short")}) {
    WriteBytes(staged, damage);
    result = Run();
    EXPECT_EQ(result.error, "") << damage;
    EXPECT_EQ(ReadBytes(staged), draft.launcher.content) << damage;
  }
  // An empty directory in its place is removed; a non-empty one fails the removal.
  fs::remove(staged);
  fs::create_directory(staged);
  EXPECT_EQ(Run().error, "");
  EXPECT_EQ(ReadBytes(staged), draft.launcher.content);
  fs::remove(staged);
  // As with staged game files, the removal is not recursive, so one file inside is enough to make
  // the launcher step fail.
  WriteBytes(staged / "inside", "x");
  result = Run();
  EXPECT_NE(result.error.find("remove"), std::string::npos) << result.error;
  EXPECT_EQ(result.stagedLauncher, fs::path());
  // Exactly one report, because the runs before this one in the same directory succeeded.
  EXPECT_EQ(Reports(), (std::vector<ReportSeen>{{"update_launcher", draft.commit, result.error}}));
  EXPECT_FALSE(fs::exists(BuildDir(draft.commit)));
}

// A handoff needs a version above the running one; an equal version is not enough. The versions
// here end in a normal game install without a launcher-update directory.
TEST_F(UpdateJobTest, LauncherVersionsUpToTheRunningOneUpdateTheGame) {
  for (const std::uint64_t version : {1u, 5u, 6u}) {
    Reset();
    ReleaseDraft draft = NewBuild();
    draft.launcherVersion = version;
    Publish(draft);
    const Result result = Run();
    EXPECT_EQ(result.error, "") << version;
    EXPECT_EQ(result.stagedLauncher, fs::path()) << version;
    EXPECT_EQ(result.gameExecutable, Executable(draft)) << version;
    // Run() starts progress_ afresh, so the index refers to this row's job and not to the first.
    EXPECT_EQ(progress_[1], (Progress{CheckingGame, -1.0})) << version;
    EXPECT_FALSE(fs::exists(GameDir() / "launcher-update")) << version;
  }
}

// The running program is this test. Offered as the launcher, it is a file that no handoff
// could ever leave behind; only its exact size and digest count as that file.
TEST_F(UpdateJobTest, AnOfferedLauncherThatIsTheRunningFileLeavesItToTheGame) {
  const std::string own = ReadBytes(GetLauncherExecutablePath());
  std::string changed = own;
  // Flips the lowest bit of the last byte: the size stays the same and the digest does not.
  changed.back() ^= 1;
  const fs::path staged = GameDir() / "launcher-update" / "KestovaLauncher.exe";
  struct Case {
    const char* name;
    std::string launcher;
    bool handsOver;
  };
  // The version is 7 in each row, which alone would start a handoff, so the comparison with the
  // running file decides. One row differs in the digest and one in the size, and either difference
  // is enough to hand over.
  const std::vector<Case> cases = {
      {"the running file", own, false},
      {"its last byte changed", changed, true},
      {"a byte appended", own + 'x', true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Reset();
    ReleaseDraft draft = NewBuild();
    draft.launcherVersion = 7;
    draft.launcher = {"launchers/KestovaLauncher.exe", row.launcher};
    Publish(draft);
    const Result result = Run();
    EXPECT_EQ(result.error, "");
    ASSERT_GE(progress_.size(), 2u);
    EXPECT_EQ(progress_[0], (Progress{Checking, -1.0}));
    if (row.handsOver) {
      EXPECT_EQ(progress_[1], (Progress{"Downloading launcher", 0.0}));
      EXPECT_EQ(result.stagedLauncher, staged);
      EXPECT_EQ(result.launcherVersion, 7u);
      EXPECT_EQ(result.gameExecutable, fs::path());
      EXPECT_FALSE(fs::exists(BuildDir(draft.commit)));
    } else {
      EXPECT_EQ(progress_[1], (Progress{CheckingGame, -1.0}));
      EXPECT_EQ(result.stagedLauncher, fs::path());
      EXPECT_EQ(result.launcherVersion, 0u);
      EXPECT_EQ(result.gameExecutable, Executable(draft));
      EXPECT_EQ(TreeOf(BuildDir(draft.commit)), TreeOf(draft));
      EXPECT_FALSE(fs::exists(GameDir() / "launcher-update"));
    }
  }
}

// The stop is seen before the first report and before the installed state is read, so even the
// installed executable is missing from the Result. No data directory is created, since a cancelled
// job leaves no error report.
TEST_F(UpdateJobTest, AStopBeforeTheJobEndsItAtOnceWithoutAReport) {
  InstallBuild(exeDir_, OldBuild());
  Publish(NewBuild());
  std::stop_source stop;
  stop.request_stop();
  const Result result = Run(stop.get_token());
  EXPECT_EQ(result.error, "Update cancelled.");
  EXPECT_EQ(result.gameExecutable, fs::path());
  EXPECT_EQ(result.stagedLauncher, fs::path());
  EXPECT_EQ(progress_, std::vector<Progress>{});
  EXPECT_EQ(Reports(), std::vector<ReportSeen>{});
  EXPECT_FALSE(fs::exists(exeDir_ / "data"));
}

TEST_F(UpdateJobTest, AStopSeenWhileHashingFailsWithoutAReport) {
  InstallBuild(exeDir_, OldBuild());
  const ReleaseDraft draft = NewBuild();
  Publish(draft);
  std::stop_source stop;
  // The first file's report comes just before its staged copy is hashed.
  const ProgressCallback stopAtTheFirstFile = [&](Progress progress) {
    // The count of 5 is the number of files in the new build; with another number the text would
    // never match and the job would run to its end.
    if (progress.text == Downloading(1, 5)) stop.request_stop();
  };
  // Staged in advance with the right content, so that the work on the first file is hashing and
  // not a download.
  WriteBytes(StagingDir(draft.commit) / "Game.exe", draft.files[0].content);
  const Result result = RunUpdateJob(exeDir_, stop.get_token(), stopAtTheFirstFile);
  EXPECT_EQ(result.error, "Update cancelled.");
  // Unlike a stop before the job, this one comes after the release check, so the installed build
  // has been found and is returned. The staged file stays for the next run to use.
  EXPECT_EQ(result.gameExecutable, Executable(OldBuild()));
  EXPECT_EQ(Reports(), std::vector<ReportSeen>{});
  EXPECT_TRUE(fs::exists(StagingDir(draft.commit) / "Game.exe"));
}

TEST_F(UpdateJobTest, AFailedJobReportsOnceAndASuccessfulOneSendsWhatIsPending) {
  const ReleaseDraft draft = NewBuild();
  // Leaves the server without a logs directory, so the upload of the report fails and the report
  // stays pending below exeDir_.
  fs::remove_all(server_.Root());
  Publish(draft);
  fs::remove(server_.Root() / "viriru/alpha/builds/two/readme.txt");
  EXPECT_EQ(Run().error, FileDownloadFailed("readme.txt"));
  // "file://" takes the upload too, once the directory for it is there.
  EXPECT_EQ(ReportsIn(exeDir_ / "data" / "launcher-reports").size(), 1u);
  fs::create_directories(server_.Root() / "logs");
  Publish(draft);
  // Publishing has restored readme.txt, so this job succeeds and delivers the pending report. The
  // two checks below show that it moved: none is left locally, and exactly one arrived with the
  // step, commit and error of the failed run.
  EXPECT_EQ(Run().error, "");
  EXPECT_EQ(ReportsIn(exeDir_ / "data" / "launcher-reports"), std::vector<ReportSeen>{});
  EXPECT_EQ(ReportsIn(server_.Root() / "logs"),
            (std::vector<ReportSeen>{{"update_game", draft.commit, FileDownloadFailed("readme.txt")}}));
}

}  // namespace
}  // namespace KestovaLauncher
