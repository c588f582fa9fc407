/*
 * Draws two diagnostic ids and checks that each is 32 lowercase hexadecimal digits and that the
 * second differs from the first.
 */
#include "diagnostics/diagnostic_id.h"

#include <gtest/gtest.h>

#include "release/path_rule.h"

namespace KestovaLauncher {
namespace {

TEST(DiagnosticIdTest, EveryIdIsFreshLowercaseHex) {
  const std::string first = NewDiagnosticId();
  const std::string second = NewDiagnosticId();
  EXPECT_TRUE(IsLowercaseHex(first, 32)) << first;
  EXPECT_TRUE(IsLowercaseHex(second, 32)) << second;
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace KestovaLauncher
