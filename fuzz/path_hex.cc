// The path rule and the hex forms against rules written out again here from their
// definitions, byte for byte on arbitrary input.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "release/path_rule.h"

namespace KestovaLauncher::Fuzz {
namespace {

constexpr std::string_view PathAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_./";
constexpr std::string_view HexDigits = "0123456789abcdef";

// Takes its argument by value so that it can fold the copy in place. The digit loop starts at 1:
// "COM1" is reserved, while "com0" and "com10" match nothing.
bool IsReservedDevice(std::string stem) {
  for (char& c : stem)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  for (std::string_view name : {"con", "prn", "aux", "nul"})
    if (stem == name) return true;
  for (std::string_view prefix : {"com", "lpt"})
    for (char digit = '1'; digit <= '9'; ++digit)
      if (stem == std::string(prefix) + digit) return true;
  return false;
}

bool OracleSafePath(std::string_view text) {
  if (text.empty() || text.size() > 512) return false;
  if (text.find_first_not_of(PathAlphabet) != std::string_view::npos) return false;
  std::vector<std::string_view> components;
  std::size_t begin = 0;
  // Runs one step past the last byte so that the final component is pushed too. "a/" therefore
  // splits into "a" and "", and the empty component refuses a trailing slash, just as it does a
  // leading or doubled one.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/') {
      components.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  for (std::string_view component : components) {
    if (component.empty() || component.front() == '.' || component.back() == '.') return false;
    // The stem ends at the first dot, so "nul.tar.gz" is tested as "nul". Without a dot, find
    // gives npos and substr keeps the whole component.
    if (IsReservedDevice(std::string(component.substr(0, component.find('.'))))) return false;
  }
  return true;
}

bool OracleHex(std::string_view text, std::size_t length) {
  return text.size() == length && text.find_first_not_of(HexDigits) == std::string_view::npos;
}

// N is the decoded size, so the text must have 2 * N digits. Only a std::runtime_error counts as a
// refusal; another exception type leaves the target uncaught.
template <std::size_t N, typename Decode>
void CheckDecoder(std::string_view text, Decode decode) {
  std::array<unsigned char, N> decoded{};
  bool refused = false;
  try {
    decoded = decode(text);
  } catch (const std::runtime_error& error) {
    Check(std::string_view(error.what()) == BadHex, error.what());
    refused = true;
  }
  // Holds in both directions: refusing a good text breaks it as much as taking a bad one.
  Check(refused == !OracleHex(text, 2 * N), "the decoder takes exactly the lowercase hex form");
  if (refused) return;
  for (std::size_t i = 0; i < N; ++i) {
    unsigned value = 0;
    // The check above has proved 2 * N hex digits, so this read stays inside the text and always
    // parses: "a0" gives 160.
    std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value, 16);
    Check(decoded[i] == value, "each byte is its two digits, high nibble first");
  }
  // An exact comparison works because uppercase digits were already refused.
  Check(HexEncode(decoded) == text, "encoding gives the decoded text back");
}

}  // namespace
}  // namespace KestovaLauncher::Fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace KestovaLauncher;
  using namespace KestovaLauncher::Fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Check(IsSafeRelativePath(text) == OracleSafePath(text), "the path rule as defined");
  // 64 and 128 are also the lengths that the two decoders below take.
  for (const std::size_t length : {32u, 40u, 64u, 128u})
    Check(IsLowercaseHex(text, length) == OracleHex(text, length), "the hex form as defined");
  CheckDecoder<32>(text, HexDecode32);
  CheckDecoder<64>(text, HexDecode64);

  const std::string lower = AsciiLowercase(std::string(text));
  Check(lower.size() == text.size(), "folding keeps the length");
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Bytes from 0x80 up must come back unchanged, whatever the locale.
    Check(lower[i] == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c),
          "folding changes A-Z only");
  }
  return 0;
}
