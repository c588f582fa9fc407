#include "platform/file_change_rules.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace KestovaLauncher {
namespace {

// Codes as Windows returns them from a refused MoveFileExW or DeleteFileW, written out here so
// that a wrong constant in the code fails the table.
TEST(IsWindowsFileHeldError, WaitsOnlyForAnotherProgramsHold) {
  const struct {
    std::uint32_t code;
    bool held;
    const char* meaning;
  } cases[] = {
      {5, true, "access denied: an open file inside a directory, an open target"},
      {32, true, "sharing violation: open without delete sharing"},
      {33, true, "lock violation"},
      {0, false, "success"},
      {2, false, "file not found"},
      {3, false, "path not found"},
      {4, false, "too many open files"},
      {17, false, "not the same device"},
      {19, false, "write protected medium"},
      {21, false, "device not ready"},
      {31, false, "device failure"},
      {34, false, "wrong disk"},
      {80, false, "file exists"},
      {112, false, "disk full"},
      {123, false, "invalid name"},
      {145, false, "directory not empty"},
      {183, false, "already exists"},
      {206, false, "name too long"},
      {1224, false, "user-mapped section open"},
  };
  for (const auto& row : cases)
    EXPECT_EQ(IsWindowsFileHeldError(row.code), row.held) << row.code << " " << row.meaning;
}

}  // namespace
}  // namespace KestovaLauncher
