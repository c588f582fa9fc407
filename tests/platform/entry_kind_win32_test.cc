/*
 * Checks QueryEntryKind on Windows for a junction and for a file that the instance lock holds
 * open.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "support/links.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

class EntryKindWin32Test : public TempDirTest {};

TEST_F(EntryKindWin32Test, ClassifiesAJunctionWithoutFollowingIt) {
  fs::create_directory(Dir() / "dir");
  if (!MakeJunction(Dir() / "dir", Dir() / "junction")) GTEST_SKIP() << "no junctions here";
  std::error_code error;
  EXPECT_EQ(QueryEntryKind(Dir() / "junction", error), EntryKind::Junction);
  EXPECT_FALSE(error);
  // The junction is now a parent and is followed, so the answer is about the missing entry in its
  // target.
  EXPECT_EQ(QueryEntryKind(Dir() / "junction" / "inside", error), EntryKind::NotFound);
  EXPECT_FALSE(error);
}

TEST_F(EntryKindWin32Test, ClassifiesAFileHeldOpenWithoutSharing) {
  // The lock keeps its file open during the query, which must still succeed.
  InstanceLock lock(Dir() / "launcher.lock");
  ASSERT_TRUE(lock.TryLock());
  std::error_code error;
  EXPECT_EQ(QueryEntryKind(lock.Path(), error), EntryKind::RegularFile);
  EXPECT_FALSE(error) << error.message();
}

}  // namespace
}  // namespace KestovaLauncher
