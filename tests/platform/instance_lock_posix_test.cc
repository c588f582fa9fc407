#include "platform/platform.h"

#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/helper_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace KestovaLauncher {
namespace {

class InstanceLockPosixTest : public TempDirTest {};

// SDL closes the descriptors a child would inherit; a plain spawn passes on every one that is
// not close-on-exec, and a child holding the lock's descriptor would hold the lock.
TEST_F(InstanceLockPosixTest, ProgramsStartedByAPlainSpawnDoNotKeepIt) {
  auto lock = std::make_unique<InstanceLock>(Dir() / "launcher.lock");
  ASSERT_TRUE(lock->TryLock());
  std::string helper = HelperPath().string(), mode = "wait", dir = Dir().string();
  char* argv[] = {helper.data(), mode.data(), dir.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, helper.c_str(), nullptr, nullptr, argv, environ), 0);
  const bool ready = WaitForFile(Dir() / "ready");
  lock.reset();
  InstanceLock next(Dir() / "launcher.lock");
  EXPECT_TRUE(ready);
  EXPECT_TRUE(next.TryLock()) << "the child still holds the lock of its parent";
  WriteFile("release", "");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace KestovaLauncher
