#include "platform/platform.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace KestovaLauncher {
namespace {

using namespace std::string_literals;

TEST(PathToUtf8, KeepsUtf8TextWhole) {
  const std::string texts[] = {
      "", "data/launcher-reports", "caf\xc3\xa9",            // two bytes
      "\xe6\x95\xb0\xe6\x8d\xae/\xe2\x82\xac",                // three bytes
      "save-\xf0\x9f\x8e\xae",                                // four bytes, beyond the BMP
      "\xf4\x8f\xbf\xbf",                                     // U+10FFFF
  };
  for (const std::string& text : texts) EXPECT_EQ(PathToUtf8(std::filesystem::path(text)), text);
}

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
