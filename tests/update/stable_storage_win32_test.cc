// The Windows side of making an update last through a power loss: every file that
// "current.json" will name reaches the disk before the MoveFileExW that relies on it, with one
// emptying of the disk's write cache for the whole build; a read-only file included, which
// Windows opens for a flush only once its attribute is lifted, and a file that a scanner holds
// for a moment, which the flush waits for.

// curl's headers, through the fixture, want winsock2.h before windows.h.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_calls_win32.h"
#include "support/file_holder.h"
#include "update/update_fixture.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t Missing = static_cast<std::size_t>(-1);

std::size_t FindFlush(const std::vector<FileCall>& calls, const fs::path& file) {
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].kind == FileCall::Flush && calls[i].from == CallPath(file)) return i;
  return Missing;
}

std::size_t FindRename(const std::vector<FileCall>& calls, const fs::path& from, const fs::path& to) {
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].kind == FileCall::Rename && calls[i].from == CallPath(from) && calls[i].to == CallPath(to))
      return i;
  return Missing;
}

void SetReadOnly(const fs::path& file, bool readOnly) {
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << file;
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), readOnly ? attributes | FILE_ATTRIBUTE_READONLY
                                                          : attributes & ~FILE_ATTRIBUTE_READONLY));
}

bool IsReadOnly(const fs::path& file) {
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

class StableStorageWin32Test : public UpdateJobFixture {
 protected:
  StableStorageWin32Test() : server_(Dir() / "served") {
    next_ = PublishRelease(server_.Root(), NewBuild());
    Reset();
  }
  ~StableStorageWin32Test() override {
    // A read-only file would stay behind the fixture's clean-up.
    for (const auto& entry : fs::recursive_directory_iterator(Dir()))
      if (entry.is_regular_file() && IsReadOnly(entry.path())) SetReadOnly(entry.path(), false);
  }

  // The next build's files come in the three ways: the readme was staged by an interrupted run
  // and is kept, the unchanged files are copied from the installed build, the others are
  // downloaded. Called again for each row of a table.
  void Reset() {
    fs::remove_all(exeDir_);
    InstallBuild(exeDir_, OldBuild());
    WriteBytes(StagingDir(NewBuild().commit) / "readme.txt", "new readme");
  }

  // The staged files in manifest order, which the flush pass keeps.
  std::vector<fs::path> StagedFiles() const {
    std::vector<fs::path> files;
    for (const ReleaseFile& file : NewBuild().files)
      files.push_back(StagingDir(NewBuild().commit) / fs::path(file.path).make_preferred());
    return files;
  }

  fs::path TemporaryState() const { return fs::path(CurrentJson()) += ".tmp"; }

  const FileTestServer server_;
  PublishedRelease next_;
};

// With NtFlushBuffersFileEx each staged file but the last is written out without emptying the
// disk's cache, and the last one's full flush empties it for all, once; without it, as under
// Wine, every file is flushed fully. "current.json.tmp" always gets a full flush of its own.
TEST_F(StableStorageWin32Test, TheBuildReachesTheDiskWithOneCacheFlushBeforeItsInstall) {
  const std::vector<fs::path> staged = StagedFiles();
  for (const bool writeOut : {true, false}) {
    Reset();
    std::vector<FileCall> calls;
    {
      const FileCallRecorder recorder({.offerWriteOut = writeOut});
      ASSERT_EQ(Run().error, "") << writeOut;
      calls = recorder.Calls();
    }
    std::vector<FileCall> expected;
    for (std::size_t i = 0; i < staged.size(); ++i) {
      const bool fully = !writeOut || i + 1 == staged.size();
      expected.push_back({fully ? FileCall::Flush : FileCall::WriteOut, CallPath(staged[i]), {}});
    }
    expected.push_back(
        {FileCall::Rename, CallPath(StagingDir(NewBuild().commit)), CallPath(BuildDir(NewBuild().commit))});
    expected.push_back({FileCall::Flush, CallPath(TemporaryState()), {}});
    expected.push_back({FileCall::Rename, CallPath(TemporaryState()), CallPath(CurrentJson())});
    // The renames before the first flush are the downloads' own.
    const auto first = std::find_if(calls.begin(), calls.end(),
                                    [](const FileCall& call) { return call.kind != FileCall::Rename; });
    EXPECT_EQ(std::vector<FileCall>(first, calls.end()), expected) << writeOut;
    EXPECT_EQ(ReadBytes(CurrentJson()), next_.signedText) << writeOut;
  }
}

// Windows refuses write access to a read-only file, also for a flush; Wine grants it to root,
// so the recorder refuses it as Windows would.
TEST_F(StableStorageWin32Test, AReadOnlyFileIsFlushedAndStaysReadOnly) {
  const fs::path staging = StagingDir(NewBuild().commit);
  SetReadOnly(staging / "readme.txt", true);
  SetReadOnly(BuildDir(OldBuild().commit) / "Data" / "b.txt", true);
  const FileCallRecorder recorder({.refuseWritingReadOnlyFiles = true});
  const Result result = Run();
  ASSERT_EQ(result.error, "");
  const std::vector<FileCall> calls = recorder.Calls();

  const std::size_t install = FindRename(calls, staging, BuildDir(NewBuild().commit));
  ASSERT_NE(install, Missing);
  for (const char* path : {"readme.txt", "Data\\b.txt"}) {
    EXPECT_LT(FindFlush(calls, staging / path), install) << path;
    EXPECT_TRUE(IsReadOnly(BuildDir(NewBuild().commit) / path)) << path;
  }
}

// A scanner or sync client that opens a file to read it, sharing only reading, at the moment
// the flush comes to open it for writing: the flush waits for it, as the renames beside it do,
// in the pass before the install (a write-out and a full flush) and for "current.json.tmp".
TEST_F(StableStorageWin32Test, AFlushWaitsForAHolderThatSharesOnlyReading) {
  const std::vector<fs::path> staged = StagedFiles();
  const struct {
    const char* name;
    bool writeOut;
    fs::path held;
  } cases[] = {
      {"a staged file written out", true, staged.front()},
      {"the staged file whose flush empties the cache", true, staged.back()},
      {"a staged file flushed fully, as under Wine", false, staged[2]},
      {"the release state's temporary file", true, TemporaryState()},
  };
  for (const auto& row : cases) {
    Reset();
    std::optional<FileHolder> holder;
    bool refused = false;
    const auto holdAtTheFlush = [&](const std::wstring& path) {
      if (holder || path != CallPath(row.held)) return;
      holder.emplace(row.held, 300ms, HolderShares::ReadingOnly);
      refused = IsHeldAgainstWriting(row.held);
    };
    Result result;
    {
      const FileCallRecorder recorder({.offerWriteOut = row.writeOut, .beforeWriteOpen = holdAtTheFlush});
      result = Run();
    }
    ASSERT_TRUE(holder && holder->Held()) << row.name;
    EXPECT_TRUE(refused) << row.name;
    EXPECT_TRUE(holder->Released()) << row.name;
    EXPECT_EQ(result.error, "") << row.name;
    EXPECT_EQ(TreeOf(BuildDir(NewBuild().commit)), TreeOf(NewBuild())) << row.name;
    EXPECT_EQ(ReadBytes(CurrentJson()), next_.signedText) << row.name;
  }
}

// A stop between two files of the flush pass ends the job as a stop between steps does; the
// staged build stays whole, and the next run installs it without a download.
TEST_F(StableStorageWin32Test, AStopDuringTheFlushPassCancelsAndKeepsTheStagedBuild) {
  const fs::path firstStaged = StagedFiles().front();
  const std::string installedState = ReadBytes(CurrentJson());
  for (const bool writeOut : {true, false}) {
    Reset();
    std::stop_source stop;
    const auto stopAtTheFirstFlush = [&](const std::wstring& path) {
      if (path == CallPath(firstStaged)) stop.request_stop();
    };
    Result result;
    {
      const FileCallRecorder recorder({.offerWriteOut = writeOut, .beforeWriteOpen = stopAtTheFirstFlush});
      result = Run(stop.get_token());
    }
    EXPECT_EQ(result.error, "Update cancelled.") << writeOut;
    EXPECT_EQ(result.gameExecutable, Executable(OldBuild())) << writeOut;
    EXPECT_EQ(ReportsIn(exeDir_ / "data" / "launcher-reports"), std::vector<ReportSeen>{}) << writeOut;
    EXPECT_EQ(TreeOf(StagingDir(NewBuild().commit)), TreeOf(NewBuild())) << writeOut;
    EXPECT_FALSE(fs::exists(BuildDir(NewBuild().commit))) << writeOut;
    EXPECT_EQ(ReadBytes(CurrentJson()), installedState) << writeOut;
  }
  fs::remove_all(server_.Root() / "viriru" / "alpha" / "builds");
  fs::remove_all(server_.Root() / "viriru" / "alpha" / "bundles");
  EXPECT_EQ(Run().error, "");
  EXPECT_EQ(TreeOf(BuildDir(NewBuild().commit)), TreeOf(NewBuild()));
}

}  // namespace
}  // namespace KestovaLauncher
