#include "platform/platform.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace KestovaLauncher {
namespace {

// Native paths here are UTF-16, and a lone surrogate has no UTF-8 form.
TEST(PathToUtf8, ConvertsSurrogatePairs) {
  const std::pair<std::wstring, std::string> texts[] = {
      {L"save-\xD83C\xDFAE", "save-\xf0\x9f\x8e\xae"},
      {L"\xDBFF\xDFFF", "\xf4\x8f\xbf\xbf"},
      {L"C:\\Users\\J\x00F6rg\\game", "C:\\Users\\J\xc3\xb6rg\\game"},
  };
  for (const auto& [text, bytes] : texts) EXPECT_EQ(PathToUtf8(std::filesystem::path(text)), bytes);
}

TEST(PathToUtf8, RefusesUnpairedSurrogates) {
  const std::wstring texts[] = {
      L"\xD800",              // a high surrogate alone
      L"caf\xDC00",           // a low surrogate alone
      L"\xDC00\xD800",        // a pair in the wrong order
      L"save-\xD83C",         // cut short at the end
      L"save-\xD83C/\xDFAE",  // split by a separator
  };
  for (const std::wstring& text : texts) {
    try {
      PathToUtf8(std::filesystem::path(text));
      ADD_FAILURE() << "accepted " << ::testing::PrintToString(text);
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::error_code(1113, std::system_category()));
    }
  }
}

}  // namespace
}  // namespace KestovaLauncher
