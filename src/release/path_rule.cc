/*
 * Decides which relative paths and hex texts are acceptable, and converts between bytes and
 * lowercase hex. A path is judged as a whole first, by length and allowed bytes, and then
 * component by component. Case folding covers ASCII only and does not depend on the locale.
 */
#include "release/path_rule.h"

#include <stdexcept>

namespace KestovaLauncher {
namespace {

bool IsAllowedPathByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '.' || c == '/';
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The device names Windows reserves whatever extension follows them.
bool IsReservedStem(std::string_view stem) {
  char lower[4];
  // Has to precede the copy, as a longer stem would overrun the four-byte buffer.
  if (stem.size() != 3 && stem.size() != 4) return false;
  for (std::size_t i = 0; i < stem.size(); ++i) lower[i] = AsciiLower(stem[i]);
  const std::string_view name(lower, stem.size());
  if (name.size() == 3) return name == "con" || name == "prn" || name == "aux" || name == "nul";
  const std::string_view prefix = name.substr(0, 3);
  return (prefix == "com" || prefix == "lpt") && name[3] >= '1' && name[3] <= '9';
}

// The leading-dot rule shuts out `.` and `..`; the trailing one matters because Windows drops such
// dots, making `a.` and `a` the same name.
bool IsSafeComponent(std::string_view component) {
  if (component.empty()) return false;
  if (component.front() == '.' || component.back() == '.') return false;
  // Only the text before the first dot counts: `con.tar.gz` is refused as `con`, while
  // `console.txt` passes.
  return !IsReservedStem(component.substr(0, component.find('.')));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

template <std::size_t N>
std::array<unsigned char, N> HexDecode(std::string_view text) {
  // Guarantees 2 * N valid digits, so HexValue cannot return -1 below.
  if (!IsLowercaseHex(text, 2 * N)) throw std::runtime_error("Invalid update digest or signature.");
  std::array<unsigned char, N> bytes{};
  // Two digits make a byte, high one first: `a3` gives 16 * 10 + 3 = 163.
  for (std::size_t i = 0; i < N; ++i)
    bytes[i] = static_cast<unsigned char>(16 * HexValue(text[2 * i]) + HexValue(text[2 * i + 1]));
  return bytes;
}

}  // namespace

bool IsSafeRelativePath(std::string_view text) noexcept {
  if (text.empty() || text.size() > MaxSafePathLength) return false;
  if (text.front() == '/' || text.back() == '/') return false;
  for (char c : text)
    if (!IsAllowedPathByte(c)) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    // Without a further slash, npos - start still exceeds what is left, so substr stops at the
    // end. `a//b` yields an empty component and is refused.
    if (!IsSafeComponent(text.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool IsLowercaseHex(std::string_view text, std::size_t length) noexcept {
  if (text.size() != length) return false;
  for (char c : text)
    if (HexValue(c) < 0) return false;
  return true;
}

std::string HexEncode(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0F];
  }
  return hex;
}

std::string AsciiLowercase(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

std::array<unsigned char, 32> HexDecode32(std::string_view text) { return HexDecode<32>(text); }
std::array<unsigned char, 64> HexDecode64(std::string_view text) { return HexDecode<64>(text); }

}  // namespace KestovaLauncher
