// The error text of the paused screen: at most three lines of at most 51 bytes, each a piece
// of the error in order, broken where the rule says and with nothing but one space dropped
// at a break.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "ui/screens.h"

namespace KestovaLauncher::Fuzz {
namespace {

using Internal::ErrorLineBytes;
using Internal::ErrorLineCount;

// The rule written out again: break at the last space within the first 52 bytes, or after
// 51 bytes when there is none; one space after a break is dropped.
std::vector<std::string_view> OracleWrap(std::string_view error) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < error.size() && lines.size() < ErrorLineCount) {
    const std::size_t left = error.size() - at;
    std::size_t length = left;
    if (left >= ErrorLineBytes + 1) {
      length = ErrorLineBytes;
      for (std::size_t k = ErrorLineBytes + 1; k-- > 0;)
        if (error[at + k] == ' ') {
          length = k;
          break;
        }
    }
    lines.push_back(error.substr(at, length));
    at += length;
    if (at < error.size() && error[at] == ' ') ++at;
  }
  return lines;
}

}  // namespace
}  // namespace KestovaLauncher::Fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace KestovaLauncher;
  using namespace KestovaLauncher::Fuzz;
  const std::string_view error(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> lines = Internal::WrapErrorText(error);

  Check(lines.size() <= ErrorLineCount, "at most three lines");
  Check(error.empty() == lines.empty(), "an error shows at least one line");
  const char* next = error.data();
  for (std::string_view line : lines) {
    Check(line.size() <= ErrorLineBytes, "at most 51 bytes a line");
    Check(line.data() == next || (line.data() == next + 1 && *next == ' '),
          "each line follows the one before, with at most one space between");
    next = line.data() + line.size();
  }
  const char* end = error.data() + error.size();
  Check(lines.size() == ErrorLineCount || next == end || (next + 1 == end && *next == ' '),
        "fewer than three lines show the whole error");

  const std::vector<std::string_view> expected = OracleWrap(error);
  Check(lines.size() == expected.size(), "as many lines as the rule gives");
  for (std::size_t i = 0; i < lines.size(); ++i)
    Check(lines[i].data() == expected[i].data() && lines[i].size() == expected[i].size(),
          "each line as the rule gives it");
  return 0;
}
