/*
 * Builds real trees below the fixture's Dir(), removes them with RemoveTree or RemoveEntry and
 * then looks at what is left on disk. RemoveTree is tried in a form that sets an error code, one
 * that throws, and one given WhenHeld::Wait. Tests that need a symbolic link or an immutable file
 * skip themselves where none can be made, so a run without failures may not have covered them.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "release/file_util.h"
#include "support/immutable_file.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

class RemoveTreeTest : public TempDirTest {};

TEST_F(RemoveTreeTest, RemovesFilesAndDirectoriesAtEveryLevel) {
  WriteFile("tree/a.bin", "a");
  WriteFile("tree/sub/b.bin", "b");
  WriteFile("tree/sub/deeper/c.bin", "c");
  fs::create_directories(Dir() / "tree" / "empty");

  std::error_code error;
  RemoveTree(Dir() / "tree", error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_FALSE(fs::exists(Dir() / "tree"));
}

TEST_F(RemoveTreeTest, NothingThereIsNoError) {
  // The code starts out as a failure, so the check passes only if RemoveTree clears it; a fresh
  // error_code would also pass if the call never touched it.
  std::error_code error = std::make_error_code(std::errc::io_error);
  RemoveTree(Dir() / "missing", error);
  EXPECT_FALSE(error);
  EXPECT_NO_THROW(RemoveTree(Dir() / "missing"));
}

TEST_F(RemoveTreeTest, RemovesAPlainFile) {
  RemoveTree(WriteFile("single.bin", "x"));
  EXPECT_FALSE(fs::exists(Dir() / "single.bin"));
}

// The removed tree holds links to a directory and to a file outside it: the links go, what
// they lead to stays as it was.
TEST_F(RemoveTreeTest, RemovesLinksWithoutFollowingThem) {
  const fs::path keptFile = WriteFile("outside/kept.bin", "kept");
  const fs::path keptTree = WriteFile("outside/dir/inner.bin", "inner").parent_path();
  WriteFile("tree/own.bin", "own");
  fs::create_directories(Dir() / "tree" / "sub");
  if (!MakeSymbolicLink(keptTree, Dir() / "tree" / "sub" / "to-dir") ||
      !MakeSymbolicLink(keptFile, Dir() / "tree" / "to-file"))
    GTEST_SKIP() << "no symbolic links here";

  RemoveTree(Dir() / "tree");
  // symlink_status looks at the entry itself, so even a dangling link left under this name would
  // count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Dir() / "tree")));
  EXPECT_TRUE(fs::exists(keptFile));
  EXPECT_TRUE(fs::exists(keptTree / "inner.bin"));
}

// Windows refuses to delete a read-only file; every removal of the launcher's takes it anyway.
TEST_F(RemoveTreeTest, RemovesReadOnlyFiles) {
  const struct {
    const char* name;
    void (*remove)(const fs::path& dir);
    const char* removed;  // below the row's directory
  } cases[] = {
      {"tree, error-code form",
       [](const fs::path& dir) {
         std::error_code error;
         RemoveTree(dir / "tree", error);
         EXPECT_FALSE(error) << error.message();
       },
       "tree"},
      {"tree, raising form", [](const fs::path& dir) { RemoveTree(dir / "tree"); }, "tree"},
      {"tree, waiting for held files",
       [](const fs::path& dir) { RemoveTree(dir / "tree", WhenHeld::Wait); }, "tree"},
      {"one file", [](const fs::path& dir) { RemoveEntry(dir / "tree" / "sub" / "read-only.bin"); },
       "tree/sub/read-only.bin"},
  };
  for (const auto& row : cases) {
    // Rows get a directory each, so what one leaves behind, such as the rest of the tree in the
    // last row, cannot affect another.
    const fs::path dir = Dir() / row.name;
    // Taking away the write bits sets the read-only attribute on Windows. On POSIX it is the
    // directory's permissions that decide a removal, and those stay.
    for (const char* file : {"tree/read-only.bin", "tree/sub/read-only.bin"})
      fs::permissions(WriteFile(fs::path(row.name) / file, "x"),
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    EXPECT_NO_THROW(row.remove(dir)) << row.name;
    EXPECT_FALSE(fs::exists(dir / row.removed)) << row.name;
  }
}

TEST_F(RemoveTreeTest, AnEntryThatCannotGoFailsAsRemoveAll) {
  const fs::path stuck = WriteFile("tree/sub/stuck.bin", "stuck");
  ImmutableFile immutable(stuck);
  if (!immutable.Set()) GTEST_SKIP() << "cannot make a file immutable here";

  std::error_code error;
  RemoveTree(Dir() / "tree", error);
  EXPECT_TRUE(error);
  try {
    // The first call cannot have emptied the tree, since stuck.bin keeps its parents in place, so
    // this form meets the same obstacle. Its exception must name the root it was given, not the
    // stuck file.
    RemoveTree(Dir() / "tree");
    ADD_FAILURE() << "no failure";
  } catch (const fs::filesystem_error& failure) {
    EXPECT_NE(std::string(failure.what()).find("remove_all"), std::string::npos) << failure.what();
    EXPECT_EQ(failure.path1(), Dir() / "tree");
  }
  EXPECT_TRUE(fs::exists(stuck));
}

// Release paths may reach 512 bytes below the staging directory, beyond the 260 characters
// that Windows' ordinary paths and the standard directory iteration of its build reach.
TEST_F(RemoveTreeTest, ReachesTreesDeeperThanTheWindowsPathLimit) {
  fs::path deep = ExtendedLengthPath(Dir()) / "tree";
  for (int level = 0; level < 8; ++level) deep /= std::string(60, static_cast<char>('a' + level));
  fs::create_directories(deep);
  { std::ofstream(deep / "file.bin") << "deep"; }
  // Eight levels of 60 letters and a separator give 488 characters, and "/tree" makes 493, so this
  // holds once the base path has at least 8.
  ASSERT_GT(deep.native().size(), 500u);

  std::error_code error;
  RemoveTree(ExtendedLengthPath(Dir()) / "tree", error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_FALSE(fs::exists(Dir() / "tree"));
}

}  // namespace
}  // namespace KestovaLauncher
