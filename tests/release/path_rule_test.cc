/*
 * These tests set down which strings count as safe relative paths and how digests and signatures
 * are converted to and from hex. The path rule is a plain yes or no, tried on a table of texts
 * that mostly sit next to a boundary. The hex decoders accept just one spelling of a value and
 * throw on everything else, so the encoder can give back the exact text that was decoded.
 */
#include "release/path_rule.h"

#include <string>

#include <gtest/gtest.h>

namespace KestovaLauncher {
namespace {

using namespace std::string_literals;

struct PathCase {
  std::string text;
  bool safe;
};

// Cuts the printed text to 40 bytes, since some cases are over 500 bytes long and would flood the
// test output.
void PrintTo(const PathCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.text.substr(0, 40)); }

class SafeRelativePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(SafeRelativePath, FollowsTheRule) {
  EXPECT_EQ(IsSafeRelativePath(GetParam().text), GetParam().safe) << GetParam().text;
}

// Length is limited to 512 bytes, with 513 refused. Windows device names are refused in any
// component, in any case and with any extension, so NUL.tar.gz fails on what precedes its first
// dot. Near misses stay allowed: com0 and com10 are outside com1 to com9, and a.con has the name
// only as its extension. A component may neither start nor end with a dot, which also rules out
// "." and "..".
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeRelativePath,
    ::testing::Values(
        PathCase{"", false}, PathCase{std::string(512, 'a'), true},
        PathCase{std::string(513, 'a'), false},
        PathCase{"/a", false}, PathCase{"a/", false}, PathCase{"a//b", false},
        PathCase{"a/b", true},
        PathCase{"./a", false}, PathCase{"a/./b", false}, PathCase{"../a", false},
        PathCase{"a/..", false}, PathCase{"...", false}, PathCase{".config/x", false},
        PathCase{"dir/file.", false}, PathCase{"dir/file.txt", true}, PathCase{"a-b_c.d.e", true},
        PathCase{"a\\b", false}, PathCase{"a b", false}, PathCase{"c:/x", false},
        PathCase{"~/x", false}, PathCase{"a%20b", false}, PathCase{"caf\xc3\xa9", false},
        PathCase{"ok/\x80", false}, PathCase{"a\tb", false}, PathCase{"a\0b"s, false},
        PathCase{"con", false}, PathCase{"CON", false}, PathCase{"Con.json", false},
        PathCase{"dir/prn", false}, PathCase{"aux/x", false}, PathCase{"NUL.tar.gz", false},
        PathCase{"com1", false}, PathCase{"COM9.dll", false}, PathCase{"lpt1", false},
        PathCase{"Lpt9.log", false},
        PathCase{"com0", true}, PathCase{"lpt0", true}, PathCase{"com10", true},
        PathCase{"conx", true}, PathCase{"console", true}, PathCase{"nul1", true},
        PathCase{"null", true}, PathCase{"a.con", true}, PathCase{"con-x", true},
        PathCase{"lpt10.log", true},
        PathCase{"-", true}, PathCase{"_", true}, PathCase{"x", true},
        PathCase{"viriru/alpha/bundles/" + std::string(64, 'a'), true},
        PathCase{"viriru/alpha/windows-x86_64.json", true}));

TEST(HexDecode, DecodesHighNibbleFirst) {
  EXPECT_EQ(HexDecode32(std::string(64, '0')), (std::array<unsigned char, 32>{}));
  std::array<unsigned char, 32> ones;
  ones.fill(0xff);
  EXPECT_EQ(HexDecode32(std::string(64, 'f')), ones);
  // "0f" gives 15 and "f0" gives 240; reading the low nibble first would swap the two results.
  EXPECT_EQ(HexDecode32("0f" + std::string(62, '0'))[0], 15);
  EXPECT_EQ(HexDecode32("f0" + std::string(62, '0'))[0], 240);
  // 126 zeros and two more digits make 128, so a9 lands in byte 63, the last one.
  const auto signature = HexDecode64(std::string(126, '0') + "a9");
  EXPECT_EQ(signature[63], 0xa9);
}

TEST(HexEncode, IsTheInverseOfTheDecoder) {
  const std::string text = "0f" + std::string(60, '7') + "f0";
  EXPECT_EQ(HexEncode(HexDecode32(text)), text);
  EXPECT_EQ(HexEncode({}), "");
}

TEST(AsciiLowercase, FoldsOnlyAsciiLetters) {
  // The characters @, [, ` and { directly surround the ranges A-Z and a-z, so a range that is off
  // by one would change them. The two bytes of a UTF-8 capital letter must pass through untouched.
  EXPECT_EQ(AsciiLowercase("Data/PAK0.Pak-\xc3\x89@[`{"), "data/pak0.pak-\xc3\x89@[`{");
}

TEST(HexDecode, RefusesEverythingButTheExactForm) {
  // Each text breaks one condition: one digit too few or too many, an uppercase digit at either
  // end, a space, a letter past f, or a NUL inside. The final 128 digits would suit the 64-byte
  // decoder, but not this one.
  const std::string bad32[] = {
      std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "A",
      "F" + std::string(63, '0'), std::string(32, '0') + " " + std::string(31, '0'),
      std::string(63, '0') + "g", std::string(10, '0') + "\0"s + std::string(53, '0'),
      std::string(128, '0'),
  };
  for (const std::string& text : bad32) {
    try {
      HexDecode32(text);
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Invalid update digest or signature.");
    }
  }
  // 64 digits are a complete 32-byte value but only half of what this decoder needs, so it must
  // not fill up the rest.
  EXPECT_THROW(HexDecode64(std::string(64, '0')), std::runtime_error);
  EXPECT_THROW(HexDecode64(std::string(127, '0') + "B"), std::runtime_error);
}

}  // namespace
}  // namespace KestovaLauncher
