#pragma once

// The tests that guard what the launcher takes from its server: the relative path rule for
// every manifest and transfer path, and the fixed-length lowercase hex form of identifiers.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace KestovaLauncher {

inline constexpr std::size_t MaxSafePathLength = 512;

// True when the text is plain relative ASCII that cannot leave the directory it is joined to
// and names no Windows device, so it means the same on the server and on disk.
bool IsSafeRelativePath(std::string_view text) noexcept;

// Decode exactly 64 (or 128) lowercase hex characters; anything else raises
// "Invalid update digest or signature.".
std::array<unsigned char, 32> HexDecode32(std::string_view text);
std::array<unsigned char, 64> HexDecode64(std::string_view text);

// True when the text is exactly `length` characters of "0123456789abcdef".
bool IsLowercaseHex(std::string_view text, std::size_t length) noexcept;

// The lowercase hex form of bytes: two characters per byte, high nibble first.
std::string HexEncode(std::span<const unsigned char> bytes);

// A-Z folded to a-z and every other byte kept: the one case folding of names, identifiers
// and log words, the same whatever the locale.
std::string AsciiLowercase(std::string text);

}  // namespace KestovaLauncher
