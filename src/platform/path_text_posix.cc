#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace KestovaLauncher {
namespace {

// Native paths here are bytes; they are UTF-8 text only when they decode as such. Overlong
// forms, encoded surrogates and values above U+10FFFF are not UTF-8.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t value;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, value = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
        (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
      return false;
    i += length;
  }
  return true;
}

}  // namespace

std::string PathToUtf8(const std::filesystem::path& path) {
  std::string text = path.native();
  if (!IsValidUtf8(text)) throw std::system_error(EILSEQ, std::generic_category(), "PathToUtf8");
  return text;
}

}  // namespace KestovaLauncher
