#include "platform/platform.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

class EntryKindPosixTest : public TempDirTest {};

TEST_F(EntryKindPosixTest, ReportsOtherFailures) {
  fs::create_symlink(Dir() / "loop", Dir() / "loop");
  std::error_code error;
  QueryEntryKind(Dir() / "loop" / "x", error);
  EXPECT_EQ(error, std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

}  // namespace
}  // namespace KestovaLauncher
