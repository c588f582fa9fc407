#include "platform/platform.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace KestovaLauncher {
namespace {

// Native paths here are bytes, and not every byte string is UTF-8.
TEST(PathToUtf8, RefusesBytesThatAreNotUtf8) {
  const std::string texts[] = {
      "\xff", "caf\xe9", "\xc3", "\xc0\xaf",      // lone lead, Latin-1, cut short, overlong
      "\xed\xa0\x80",                             // an encoded surrogate
      "\xf4\x90\x80\x80",                         // above U+10FFFF
      "\xe0\x80\xaf", "\xf0\x80\x80\xaf",         // overlong three and four bytes
      "ok/\x80",
  };
  for (const std::string& text : texts) {
    try {
      PathToUtf8(std::filesystem::path(text));
      ADD_FAILURE() << "accepted " << ::testing::PrintToString(text);
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::error_code(EILSEQ, std::generic_category()));
    }
  }
}

}  // namespace
}  // namespace KestovaLauncher
