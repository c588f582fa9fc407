#include "platform/platform.h"

#include <stop_token>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

class FlushFileDataTest : public TempDirTest {};

// The count of files done names the one that failed, so that its caller can.
TEST_F(FlushFileDataTest, StopsAtTheFirstFileThatCannotBeFlushed) {
  const fs::path a = WriteFile("a", "first");
  const fs::path b = WriteFile("dir/b", "second");
  const fs::path missing = Dir() / "missing";
  struct Case {
    std::vector<fs::path> files;
    std::size_t done;
    bool failed;
  };
  const Case cases[] = {
      {{}, 0, false},
      {{a}, 1, false},
      {{a, b}, 2, false},
      {{missing}, 0, true},
      {{a, b, missing, a}, 2, true},
  };
  for (const Case& row : cases) {
    std::error_code error = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(FlushFileData(row.files, error), row.done) << row.files.size();
    EXPECT_EQ(static_cast<bool>(error), row.failed) << row.files.size() << ": " << error.message();
  }
}

// A stop is seen before each file, so a pass over many files ends early and says why.
TEST_F(FlushFileDataTest, AStopEndsThePassBeforeTheNextFile) {
  const std::vector<fs::path> files = {WriteFile("a", "first"), WriteFile("b", "second")};
  std::stop_source stop;
  std::error_code error;
  EXPECT_EQ(FlushFileData(files, error, stop.get_token()), 2u);
  EXPECT_FALSE(error) << error.message();
  stop.request_stop();
  EXPECT_EQ(FlushFileData(files, error, stop.get_token()), 0u);
  EXPECT_EQ(error, std::errc::operation_canceled);
}

}  // namespace
}  // namespace KestovaLauncher
