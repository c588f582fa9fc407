#include "platform/platform.h"

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

namespace KestovaLauncher {

namespace {

constexpr std::wstring_view LocalPrefix = L"\\\\?\\";
constexpr std::wstring_view UncPrefix = L"\\\\?\\UNC\\";

struct FindHandleClose {
  void operator()(HANDLE handle) const noexcept { ::FindClose(handle); }
};

}  // namespace

std::filesystem::path ExtendedLengthPath(const std::filesystem::path& path) {
  std::wstring text = path.native();
  // Also catches the UNC form, which begins with the same four characters.
  if (text.starts_with(LocalPrefix)) return path;
  for (wchar_t& c : text)
    if (c == L'/') c = L'\\';
  // The prefix turns off the system's own clean-up of the path, so it is done here first.
  const DWORD size = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  // The sizing call counts the terminating null, the filling call does not: C:\a gives 5, then 4.
  // Hence written < size means success, and the resize drops the null.
  if (size != 0) {
    std::wstring full(size, L'\0');
    const DWORD written = ::GetFullPathNameW(text.c_str(), size, full.data(), nullptr);
    if (written != 0 && written < size) {
      full.resize(written);
      text = std::move(full);
    }
  }
  // \\server\share becomes \\?\UNC\server\share, with its two leading backslashes replaced by the
  // prefix.
  if (text.starts_with(L"\\\\")) return std::wstring(UncPrefix) + text.substr(2);
  return std::wstring(LocalPrefix) + text;
}

std::filesystem::path OrdinaryPath(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  // The longer prefix is tested first; otherwise \\?\UNC\server\share would come out as
  // UNC\server\share.
  if (text.starts_with(UncPrefix)) return L"\\\\" + text.substr(UncPrefix.size());
  if (text.starts_with(LocalPrefix)) return text.substr(LocalPrefix.size());
  return path;
}

std::vector<std::filesystem::path> ListDirectory(const std::filesystem::path& dir,
                                                 std::error_code& error) {
  error.clear();
  std::vector<std::filesystem::path> names;
  const std::wstring pattern = ExtendedLengthPath(dir).native() + L"\\*";
  WIN32_FIND_DATAW found{};
  HANDLE first = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                    nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (first == INVALID_HANDLE_VALUE) {
    error.assign(static_cast<int>(::GetLastError()), std::system_category());
    return names;
  }
  const std::unique_ptr<void, FindHandleClose> search(first);
  // The opening call has already filled found with the first entry, so the body runs before
  // FindNextFileW.
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.emplace_back(std::wstring(name));
  } while (::FindNextFileW(search.get(), &found));
  // FindNextFileW returns false both at the end and on failure, and only the last error tells them
  // apart; after a failure the names found so far are still returned.
  if (::GetLastError() != ERROR_NO_MORE_FILES)
    error.assign(static_cast<int>(::GetLastError()), std::system_category());
  return names;
}

}  // namespace KestovaLauncher
