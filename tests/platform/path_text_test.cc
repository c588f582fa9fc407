#include "platform/platform.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace KestovaLauncher {
namespace {

TEST(PathToUtf8, KeepsUtf8TextWhole) {
  // Made from UTF-8 text, so each platform holds it in its own native form.
  const std::pair<std::u8string, std::string> texts[] = {
      {u8"", ""},
      {u8"data/launcher-reports", "data/launcher-reports"},
      {u8"caf\u00e9", "caf\xc3\xa9"},                                    // two bytes
      {u8"\u6570\u636e/\u20ac", "\xe6\x95\xb0\xe6\x8d\xae/\xe2\x82\xac"},  // three bytes
      {u8"save-\U0001F3AE", "save-\xf0\x9f\x8e\xae"},                    // four bytes, beyond the BMP
      {u8"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& [text, bytes] : texts) EXPECT_EQ(PathToUtf8(std::filesystem::path(text)), bytes);
}

}  // namespace
}  // namespace KestovaLauncher
