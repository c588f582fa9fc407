/*
 * Converts a path's UTF-16 text to UTF-8 in two calls, one that measures and one that fills, and
 * raises the system's last error if either fails.
 */
#include "platform/platform.h"

#include <windows.h>

namespace KestovaLauncher {
namespace {

[[noreturn]] void ThrowLastError() {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "PathToUtf8");
}

}  // namespace

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  // WideCharToMultiByte treats a zero input length as an error, so an empty path has to return
  // before it.
  if (text.empty()) return {};
  // Without WC_ERR_INVALID_CHARS an unpaired surrogate would silently become U+FFFD.
  const int length = static_cast<int>(text.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr,
                                         0, nullptr, nullptr);
  if (size == 0) ThrowLastError();
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, bytes.data(), size,
                            nullptr, nullptr) != size)
    ThrowLastError();
  return bytes;
}

}  // namespace KestovaLauncher
