/*
 * Checks that InstanceLock admits one holder at a time, within a process and across processes, and
 * frees the lock when the holder goes. Helper processes play the other launcher or a started
 * program; they signal through a "ready" file and wait for a "release" file, both in the test's
 * temporary directory.
 */
#include "platform/platform.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/helper_process.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

class InstanceLockTest : public TempDirTest {
 protected:
  fs::path LockPath() const { return Dir() / "launcher.lock"; }
  // The helper's exit code is 0 when it got the lock and 1 when it was refused; -1 means it never
  // started.
  int TryInAnotherProcess() const { return HelperProcess({"try", PathToUtf8(LockPath())}).Wait(); }
  bool HelperReady() const { return WaitForFile(Dir() / "ready"); }
  void ReleaseHelper() const { WriteFile("release", ""); }
};

TEST_F(InstanceLockTest, OneHandleAtATime) {
  InstanceLock lock(LockPath());
  EXPECT_FALSE(lock.Held());
  ASSERT_TRUE(lock.TryLock());
  EXPECT_TRUE(lock.Held());
  EXPECT_TRUE(fs::exists(LockPath()));

  InstanceLock second(LockPath());  // in the same process, as a second handle would be
  // The refusal must come from the lock itself, not from a process check, so a second object in
  // the same process is refused too.
  EXPECT_FALSE(second.TryLock());
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(TryInAnotherProcess(), 1);
}

TEST_F(InstanceLockTest, IsFreeOnceItsHolderIsGone) {
  {
    InstanceLock lock(LockPath());
    ASSERT_TRUE(lock.TryLock());
  }
  EXPECT_EQ(TryInAnotherProcess(), 0);
  InstanceLock again(LockPath());
  EXPECT_TRUE(again.TryLock());
}

TEST_F(InstanceLockTest, ALeftoverLockFileBlocksNobody) {
  WriteFile("launcher.lock", "left behind");
  {
    InstanceLock lock(LockPath());
    EXPECT_TRUE(lock.TryLock());
  }
  EXPECT_EQ(Contents(LockPath()), "left behind");  // never written, never deleted
}

TEST_F(InstanceLockTest, AnotherProcessHoldsItUntilItEnds) {
  HelperProcess holder({"hold", PathToUtf8(LockPath()), PathToUtf8(Dir())});
  // Without this wait the test could take the lock before the helper does.
  ASSERT_TRUE(HelperReady());
  InstanceLock lock(LockPath());
  EXPECT_FALSE(lock.TryLock());
  ReleaseHelper();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(lock.TryLock());  // the retry of a launcher waiting for the one it replaces
}

TEST_F(InstanceLockTest, StartedProgramsDoNotKeepIt) {
  auto lock = std::make_unique<InstanceLock>(LockPath());
  ASSERT_TRUE(lock->TryLock());
  HelperProcess child({"wait", PathToUtf8(Dir())});
  ASSERT_TRUE(HelperReady());
  // The parent lets go while the child still runs, so an inherited handle would show as a refusal
  // below.
  lock.reset();
  InstanceLock next(LockPath());
  EXPECT_TRUE(next.TryLock()) << "the child still holds the lock of its parent";
  ReleaseHelper();
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(InstanceLockTest, IsNotHeldWhenTheFileCannotBeOpened) {
  InstanceLock lock(Dir() / "missing" / "launcher.lock");
  EXPECT_FALSE(lock.TryLock());
  EXPECT_FALSE(lock.Held());
  // A failed attempt must not create the missing parent directory either.
  EXPECT_FALSE(fs::exists(Dir() / "missing"));
}

}  // namespace
}  // namespace KestovaLauncher
