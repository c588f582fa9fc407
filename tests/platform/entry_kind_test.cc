#include "platform/platform.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

class EntryKindTest : public TempDirTest {};

TEST_F(EntryKindTest, ClassifiesWithoutFollowingTheFinalLink) {
  const fs::path file = WriteFile("file", "x");
  fs::create_directory(Dir() / "dir");
  fs::create_directory_symlink(Dir() / "dir", Dir() / "dir-link");
  fs::create_symlink(file, Dir() / "file-link");
  fs::create_symlink(Dir() / "nowhere", Dir() / "dangling");
  const std::pair<fs::path, EntryKind> cases[] = {
      {file, EntryKind::RegularFile},
      {Dir() / "dir", EntryKind::Directory},
      {Dir() / "dir-link", EntryKind::SymbolicLink},
      {Dir() / "file-link", EntryKind::SymbolicLink},
      {Dir() / "dangling", EntryKind::SymbolicLink},
      {Dir() / "dir-link" / "inside", EntryKind::NotFound},  // parents are followed
      {Dir() / "missing", EntryKind::NotFound},
      {Dir() / "missing" / "deeper", EntryKind::NotFound},
      {file / "child", EntryKind::NotFound},  // a file as a parent: "not a directory"
  };
  for (const auto& [path, kind] : cases) {
    std::error_code error = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(QueryEntryKind(path, error), kind) << path;
    EXPECT_FALSE(error) << path;
  }
}

TEST_F(EntryKindTest, ReportsOtherFailures) {
  fs::create_symlink(Dir() / "loop", Dir() / "loop");
  std::error_code error;
  QueryEntryKind(Dir() / "loop" / "x", error);
  EXPECT_EQ(error, std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

}  // namespace
}  // namespace KestovaLauncher
