/*
 * These tests pin the file helpers for limited reads, whole-file replacement and directory
 * creation against real files in a per-test directory. Failures come in two kinds, and the tests
 * keep them apart. Refusals with a fixed sentence are compared exactly through MessageOf, while
 * operating-system errors are caught as filesystem_error and only searched for the operation and
 * path they name. After most failures the test also looks at the disk, to show what the helper
 * left behind. Cases that need links or a kernel attribute file skip themselves where the system
 * offers none.
 */
#include "release/file_util.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/links.h"
#include "support/message_of.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string Contents(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Only filesystem_error is caught here. An exception of another type leaves the function and fails
// the test, so a helper that reports the wrong kind of error cannot pass. Callers search the
// returned text for a part of it, because its full wording differs between standard libraries.
std::string FileSystemOperation(const std::function<void()>& action) {
  try {
    action();
  } catch (const fs::filesystem_error& error) {
    return error.what();
  }
  return "(no file-system error)";
}

using RequireTest = ::testing::Test;

TEST(RequireTest, ThrowsExactlyTheMessage) {
  EXPECT_NO_THROW(Require(true, "unused"));
  EXPECT_EQ(MessageOf([] { Require(false, "The release lists too many files."); }),
            "The release lists too many files.");
}

class ReadFileLimitedTest : public TempDirTest {};

TEST_F(ReadFileLimitedTest, ReadsUpToTheLimit) {
  // The s suffix keeps the bytes after the embedded NUL: 7 special bytes plus 4089 fillers make
  // exactly 4096. CR LF and the non-UTF-8 bytes would expose text-mode translation or decoding.
  const std::string bytes = "a\0b\r\n\xff\xfe"s + std::string(4089, 'x');
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(ReadFileLimited(WriteFile("exact", bytes), 4096), bytes);
  EXPECT_EQ(ReadFileLimited(WriteFile("empty", ""), 4096), "");
  // At 4097 bytes the file is one over the limit, so the limit itself is still allowed and the
  // first byte beyond it is refused rather than cut off.
  EXPECT_EQ(MessageOf([&] { ReadFileLimited(WriteFile("over", bytes + "x"), 4096); }),
            "Local launcher file exceeds its size limit.");
}

TEST_F(ReadFileLimitedTest, NamesTheFileItCannotRead) {
  // current.json is made as a directory, so the second check covers a path that exists but has no
  // readable content. Both cases give the same sentence, which holds the file name without its
  // directories.
  fs::create_directories(Dir() / "game" / "current.json");
  EXPECT_EQ(MessageOf([&] { ReadFileLimited(Dir() / "game" / "missing.json", 10); }),
            "Could not read missing.json.");
  EXPECT_EQ(MessageOf([&] { ReadFileLimited(Dir() / "game" / "current.json", 10); }),
            "Could not read current.json.");
}

TEST_F(ReadFileLimitedTest, ReadsALinkedFileThroughItsLink) {
  if (!MakeSymbolicLink(WriteFile("target", "linked"), Dir() / "link")) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(ReadFileLimited(Dir() / "link", 10), "linked");
}

TEST_F(ReadFileLimitedTest, RefusesAFileThatDeliversLessThanItsSize) {
  // Kernel attribute files announce a page-sized file and deliver a few bytes: the same
  // as a file that shrank between the size query and the read.
  const fs::path file = "/sys/kernel/mm/transparent_hugepage/enabled";
  std::error_code error;
  // On failure file_size returns the largest uintmax_t value, which also differs from 4096, so a
  // missing file leads to the skip as well.
  if (fs::file_size(file, error) != 4096 || error) GTEST_SKIP() << "no such attribute file here";
  EXPECT_EQ(MessageOf([&] { ReadFileLimited(file, 4096); }), "Could not read a complete launcher file.");
}

class WriteFileAtomicallyTest : public TempDirTest {};

TEST_F(WriteFileAtomicallyTest, ReplacesTheTargetWhole) {
  const fs::path target = WriteFile("current.json", "old content");
  const std::string bytes = "new\0\r\n\x80"s;
  WriteFileAtomically(target, bytes);
  EXPECT_EQ(Contents(target), bytes);
  EXPECT_FALSE(fs::exists(Dir() / "current.json.tmp"));
  // Empty content must still replace the target. The file stays and has zero length, which the
  // separate exists check tells apart from a removed file, since Contents returns "" for both.
  WriteFileAtomically(target, "");
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(Contents(target), "");
}

TEST_F(WriteFileAtomicallyTest, AppendsTmpToTheWholeName) {
  // A stale temporary file of an earlier failure is removed, not mistaken for a stem change.
  WriteFile("report.log.tmp", "stale");
  // report.tmp is the name that swapping the extension would give. It must survive, because the
  // temporary name is report.log plus .tmp.
  WriteFile("report.tmp", "unrelated");
  WriteFileAtomically(Dir() / "report.log", "fresh");
  EXPECT_EQ(Contents(Dir() / "report.log"), "fresh");
  EXPECT_FALSE(fs::exists(Dir() / "report.log.tmp"));
  EXPECT_EQ(Contents(Dir() / "report.tmp"), "unrelated");
}

TEST_F(WriteFileAtomicallyTest, ReplacesAStaleTemporaryLinkNotItsTarget) {
  const fs::path elsewhere = WriteFile("elsewhere", "keep");
  // The link sits exactly where the temporary file goes. Opening it for writing would follow it
  // and overwrite elsewhere, so the link itself has to be removed first.
  if (!MakeSymbolicLink(elsewhere, Dir() / "active.tmp")) GTEST_SKIP() << "no symbolic links here";
  WriteFileAtomically(Dir() / "active", "journal");
  EXPECT_EQ(Contents(Dir() / "active"), "journal");
  EXPECT_EQ(Contents(elsewhere), "keep");
}

TEST_F(WriteFileAtomicallyTest, FailsWithoutCreatingAnythingWhenTheDirectoryIsMissing) {
  EXPECT_EQ(MessageOf([&] { WriteFileAtomically(Dir() / "game" / "current.json", "x"); }),
            "Could not save the local release state.");
  // An empty directory shows that neither the missing parent game nor a temporary file was created
  // on the way to the failure.
  EXPECT_TRUE(fs::is_empty(Dir()));
}

TEST_F(WriteFileAtomicallyTest, LeavesTheTargetWhenTheTemporaryPathCannotBeRemoved) {
  const fs::path target = WriteFile("current.json", "old");
  // A file inside makes current.json.tmp a non-empty directory, which a non-recursive remove
  // cannot delete. The failure comes before anything touches the target, so the old content stays.
  WriteFile("current.json.tmp/inside", "x");
  const std::string what = FileSystemOperation([&] { WriteFileAtomically(target, "new"); });
  EXPECT_NE(what.find("remove"), std::string::npos) << what;
  EXPECT_NE(what.find("current.json.tmp"), std::string::npos) << what;
  EXPECT_EQ(Contents(target), "old");
}

TEST_F(WriteFileAtomicallyTest, ReportsAFailedRenameWithBothPaths) {
  // A file cannot be renamed over a non-empty directory, so writing the temporary file succeeds
  // and only the last step fails.
  fs::create_directories(Dir() / "current.json" / "occupied");
  const std::string what = FileSystemOperation([&] { WriteFileAtomically(Dir() / "current.json", "new"); });
  EXPECT_NE(what.find("rename"), std::string::npos) << what;
  EXPECT_NE(what.find("current.json.tmp"), std::string::npos) << what;
  // The temporary file outlives a failed rename with the complete new content; the next write to
  // the same target has to clear it first.
  EXPECT_EQ(Contents(Dir() / "current.json.tmp"), "new");
}

class EnsureDirectoryTest : public TempDirTest {};

TEST_F(EnsureDirectoryTest, CreatesOneMissingLevel) {
  EnsureDirectory(Dir() / "game");
  EXPECT_EQ(GetEntryKind(Dir() / "game"), EntryKind::Directory);
  EnsureDirectory(Dir() / "game");  // already there: nothing to do
  // Only the last level is ever created. With the parent missing, the error of create_directory
  // passes through unchanged.
  const std::string what = FileSystemOperation([&] { EnsureDirectory(Dir() / "missing" / "game"); });
  EXPECT_NE(what.find("create_directory"), std::string::npos) << what;
}

TEST_F(EnsureDirectoryTest, RefusesAFile) {
  WriteFile("file/game", "");
  EXPECT_EQ(MessageOf([&] { EnsureDirectory(Dir() / "file" / "game"); }),
            "Launcher directory is obstructed: game.");
}

TEST_F(EnsureDirectoryTest, RefusesALinkEvenToADirectory) {
  fs::create_directory(Dir() / "real");
  // Each link gets its own parent directory so that both can be called game and produce the same
  // sentence, which names only the last component.
  fs::create_directory(Dir() / "link");
  if (!MakeSymbolicLink(Dir() / "real", Dir() / "link" / "game")) GTEST_SKIP() << "no symbolic links here";
  fs::create_directory(Dir() / "dangling");
  ASSERT_TRUE(MakeSymbolicLink(Dir() / "nowhere", Dir() / "dangling" / "game"));
  for (const char* parent : {"link", "dangling"})
    EXPECT_EQ(MessageOf([&] { EnsureDirectory(Dir() / parent / "game"); }),
              "Launcher directory is obstructed: game.")
        << parent;
}

TEST_F(EnsureDirectoryTest, ChainCreatesEveryLevelBelowTheBase) {
  EnsureDirectoryChain(Dir(), "data/launcher-reports");
  EXPECT_EQ(GetEntryKind(Dir() / "data" / "launcher-reports"), EntryKind::Directory);
  // Empty components are skipped: "a//b/" creates a and then a/b, with no error for the doubled or
  // trailing slash.
  EnsureDirectoryChain(Dir(), "a//b/");
  EXPECT_EQ(GetEntryKind(Dir() / "a" / "b"), EntryKind::Directory);
  // With an empty chain there is no level to create, so the base is neither made nor required to
  // exist.
  EnsureDirectoryChain(Dir() / "not-examined", "");
  EXPECT_FALSE(fs::exists(Dir() / "not-examined"));
}

TEST_F(EnsureDirectoryTest, ChainStopsAtALinkedLevel) {
  fs::create_directory(Dir() / "elsewhere");
  if (!MakeSymbolicLink(Dir() / "elsewhere", Dir() / "data")) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(MessageOf([&] { EnsureDirectoryChain(Dir(), "data/launcher-reports"); }),
            "Launcher directory is obstructed: data.");
  // Had the chain followed the link, launcher-reports would now exist inside elsewhere.
  EXPECT_TRUE(fs::is_empty(Dir() / "elsewhere"));
}

TEST_F(EnsureDirectoryTest, ChainStopsAtTheFirstObstructedLevel) {
  fs::create_directory(Dir() / "staging");
  // Here a is a real directory and b a file, so the walk passes a, stops at b and never gets to c.
  // The sentence names the level that blocks, not the end of the chain.
  WriteFile("staging/a/b", "file");
  EXPECT_EQ(MessageOf([&] { EnsureDirectoryChain(Dir() / "staging", "a/b/c"); }),
            "Launcher directory is obstructed: b.");
}

TEST_F(EnsureDirectoryTest, StatusFailuresOtherThanNotFoundRaiseSymlinkStatus) {
  // A loop of links cannot be resolved as a parent: ELOOP, which is not "not found".
  if (!MakeSymbolicLink(Dir() / "loop", Dir() / "loop")) GTEST_SKIP() << "no symbolic links here";
  // The link points to itself, so looking up game below it fails before the entry's kind is known.
  // Such an error must surface instead of being taken for a missing directory.
  const std::string what = FileSystemOperation([&] { EnsureDirectory(Dir() / "loop" / "game"); });
  EXPECT_NE(what.find("symlink_status"), std::string::npos) << what;
}

}  // namespace
}  // namespace KestovaLauncher
