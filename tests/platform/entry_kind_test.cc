/*
 * Checks the entry kinds that QueryEntryKind tells apart on every platform. Tests create entries
 * in a temporary directory and pass path and kind pairs to ExpectKinds, which also demands that no
 * error is reported, even for a missing entry.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "support/links.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

class EntryKindTest : public TempDirTest {
 protected:
  void ExpectKinds(std::initializer_list<std::pair<fs::path, EntryKind>> cases) const {
    for (const auto& [path, kind] : cases) {
      // Preset to a failure, so a query that leaves the error untouched on success fails the test.
      std::error_code error = std::make_error_code(std::errc::io_error);
      EXPECT_EQ(QueryEntryKind(path, error), kind) << path;
      EXPECT_FALSE(error) << path;
    }
  }
};

TEST_F(EntryKindTest, ClassifiesWhatIsThere) {
  const fs::path file = WriteFile("file", "x");
  fs::create_directory(Dir() / "dir");
  ExpectKinds({
      {file, EntryKind::RegularFile},
      {Dir() / "dir", EntryKind::Directory},
      {Dir() / "missing", EntryKind::NotFound},
      {Dir() / "missing" / "deeper", EntryKind::NotFound},
      {file / "child", EntryKind::NotFound},  // a file as a parent: "not a directory"
  });
}

TEST_F(EntryKindTest, ClassifiesWithoutFollowingTheFinalLink) {
  const fs::path file = WriteFile("file", "x");
  fs::create_directory(Dir() / "dir");
  // Only the first link may skip the test, where links cannot be made; once it works, the others
  // must work too.
  if (!MakeSymbolicLink(Dir() / "dir", Dir() / "dir-link")) GTEST_SKIP() << "no symbolic links here";
  ASSERT_TRUE(MakeSymbolicLink(file, Dir() / "file-link"));
  ASSERT_TRUE(MakeSymbolicLink(Dir() / "nowhere", Dir() / "dangling"));
  ExpectKinds({
      {Dir() / "dir-link", EntryKind::SymbolicLink},
      {Dir() / "file-link", EntryKind::SymbolicLink},
      {Dir() / "dangling", EntryKind::SymbolicLink},
      {Dir() / "dir-link" / "inside", EntryKind::NotFound},  // parents are followed
  });
}

}  // namespace
}  // namespace KestovaLauncher
