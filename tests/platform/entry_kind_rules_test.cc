#include "platform/entry_kind_rules.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace KestovaLauncher {
namespace {

// Attribute and tag values as the Windows status query returns them, written out here so that
// a wrong constant in the code fails the table.
TEST(ClassifyWindowsEntry, TellsLinksAndJunctionsFromDirectories) {
  struct Case {
    std::uint32_t attributes;
    std::uint32_t reparseTag;
    EntryKind kind;
  };
  const Case cases[] = {
      {0x80, 0, EntryKind::RegularFile},                  // FILE_ATTRIBUTE_NORMAL
      {0x20, 0, EntryKind::RegularFile},                  // archive
      {0x10, 0, EntryKind::Directory},
      {0x10 | 0x01 | 0x02, 0, EntryKind::Directory},      // read-only, hidden
      {0x400 | 0x10, 0xA000000C, EntryKind::SymbolicLink},  // a link to a directory
      {0x400 | 0x20, 0xA000000C, EntryKind::SymbolicLink},  // a link to a file
      {0x400 | 0x10, 0xA0000003, EntryKind::Junction},
      {0x400 | 0x10, 0x9000301A, EntryKind::Directory},   // another tag on a directory (cloud files)
      {0x400 | 0x20, 0x80000017, EntryKind::RegularFile}, // another tag on a file (WOF)
      {0x400 | 0x10, 0, EntryKind::Directory},            // Wine's tag for everything
      {0x10, 0xA000000C, EntryKind::Directory},           // a tag without the reparse attribute means nothing
      {0x20, 0xA0000003, EntryKind::RegularFile},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyWindowsEntry(c.attributes, c.reparseTag), c.kind)
        << std::hex << "attributes 0x" << c.attributes << ", tag 0x" << c.reparseTag;
}

TEST(IsWindowsNotFoundError, AcceptsExactlyTheNotFoundErrors) {
  for (const std::uint32_t error : {2u, 3u, 53u, 64u, 123u, 267u})
    EXPECT_TRUE(IsWindowsNotFoundError(error)) << error;
  // Access denied, sharing violation, not ready, cannot resolve (a loop of links), no access
  // to the network, and the neighbours of the accepted codes.
  for (const std::uint32_t error : {0u, 1u, 4u, 5u, 21u, 32u, 52u, 54u, 65u, 122u, 124u, 266u, 268u, 1921u})
    EXPECT_FALSE(IsWindowsNotFoundError(error)) << error;
}

}  // namespace
}  // namespace KestovaLauncher
