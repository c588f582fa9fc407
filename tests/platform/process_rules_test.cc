#include "platform/process_rules.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace KestovaLauncher {
namespace {

// Values as GetStdHandle and GetFileType give them, written out here so that a wrong constant
// in the code fails the table. Wine hands a child a null handle for any it cannot pass on, so
// the other unusable values appear only on Windows.
TEST(IsUsableStandardHandle, PassesOnOnlyHandlesThatNameAnOpenStream) {
  struct Case {
    std::uintptr_t handle;
    std::uint32_t fileType;
    std::uint32_t error;
    bool usable;
  };
  const Case cases[] = {
      {0x54, 2, 0, true},                   // FILE_TYPE_CHAR: a console, or the NUL device
      {0x54, 1, 0, true},                   // FILE_TYPE_DISK: output to a file
      {0x54, 3, 0, true},                   // FILE_TYPE_PIPE
      {0x54, 1, 6, true},                   // a known type, whatever was left in the error
      {0x54, 0, 0, true},                   // a device of no known type
      {0x54, 0, 6, false},                  // ERROR_INVALID_HANDLE: closed, or no file at all
      {0x54, 0, 5, false},                  // any other failure of the query
      {0, 0, 6, false},                     // a parent that passed none
      {0, 2, 0, false},
      {~std::uintptr_t{0}, 0, 6, false},    // INVALID_HANDLE_VALUE
      {~std::uintptr_t{0}, 2, 0, false},    // ... which is also the process itself
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsUsableStandardHandle(c.handle, c.fileType, c.error), c.usable)
        << std::hex << "handle 0x" << c.handle << ", type " << c.fileType << ", error " << c.error;
}

}  // namespace
}  // namespace KestovaLauncher
