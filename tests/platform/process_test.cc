/*
 * Checks how environment variable names are compared, from one table with an expected answer for
 * each platform: letter case folds on Windows and counts elsewhere. The loop picks the column for
 * the running build.
 */
#include "platform/platform.h"

#include <string_view>

#include <gtest/gtest.h>

namespace KestovaLauncher {
namespace {

// make_preferred changes the slash only where the backslash is the preferred separator, so the
// platform is told apart without a preprocessor condition.
const bool WindowsBuild = std::filesystem::path("a/b").make_preferred().string() == "a\\b";

TEST(SameVariableName, ComparesNamesAsTheEnvironmentDoes) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool windows;
    bool posix;
  };
  const Case cases[] = {
      {"KTW_FTPS_PASSWORD", "KTW_FTPS_PASSWORD", true, true},
      {"KTW_FTPS_PASSWORD", "Ktw_Ftps_Password", true, false},
      {"KTW_FTPS_USERNAME", "ktw_ftps_username", true, false},
      {"KTW_FTPS_PASSWORD", "KTW_FTPS_PASSWORD_HINT", false, false},
      {"KTW_FTPS_PASSWORD", "KTW_FTPS_PASSWOR", false, false},
      {"KTW_FTPS_PASSWORD", "KTW-FTPS-PASSWORD", false, false},
      {"", "", true, true},
      {"\xc3\x84RGER", "\xc3\xa4rger", true, false},    // letters beyond ASCII fold too
      {"GR\xc3\x96SSE", "Gr\xc3\xb6\xc3\x9f" "e", false, false},  // but one letter is never two
      {"\xff", "\xff", true, true},                      // not UTF-8: only the same bytes
      {"\xff" "A", "\xff" "a", false, false},
  };
  for (const Case& c : cases) {
    const bool same = WindowsBuild ? c.windows : c.posix;
    EXPECT_EQ(SameVariableName(c.a, c.b), same) << c.a << " / " << c.b;
    // Swapped as well, so that a name that is a prefix of the other is tried on both sides.
    EXPECT_EQ(SameVariableName(c.b, c.a), same) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace KestovaLauncher
