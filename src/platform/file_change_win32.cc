#include "platform/platform.h"

#include <windows.h>

#include "platform/file_change_rules.h"

namespace KestovaLauncher {

static_assert(ErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(ErrorSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(ErrorLockViolation == ERROR_LOCK_VIOLATION);

namespace fs = std::filesystem;

// mingw's standard rename reports every refusal but access denied as "Input/output error",
// which hides a held file from the retry and tells the player of a failing disk.
void RenamePath(const fs::path& from, const fs::path& to, std::error_code& error) noexcept {
  error.clear();
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
  const DWORD code = ::GetLastError();
  // Replacing a directory is refused with access denied whatever holds it; no wait mends that,
  // and it reads as the standard rename has always put it.
  std::error_code ignored;
  if (code == ERROR_ACCESS_DENIED && QueryEntryKind(to, ignored) == EntryKind::Directory) {
    error = std::make_error_code(std::errc::is_a_directory);
    return;
  }
  error.assign(static_cast<int>(code), std::system_category());
}

// Windows refuses to delete a read-only file. A game, a user or a copy of such a file (the
// standard copy keeps the attribute) may have set it on a file the launcher owns and removes.
void RemovePath(const fs::path& path, std::error_code& error) noexcept {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  const bool readOnlyFile =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  if (readOnlyFile) {
    const DWORD writable = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    ::SetFileAttributesW(path.c_str(), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove(path, error);
  // A file that stays keeps what it had.
  if (readOnlyFile && error) ::SetFileAttributesW(path.c_str(), attributes);
}

bool IsFileHeldElsewhere(const std::error_code& error) noexcept {
  return error.category() == std::system_category() &&
         IsWindowsFileHeldError(static_cast<std::uint32_t>(error.value()));
}

}  // namespace KestovaLauncher
