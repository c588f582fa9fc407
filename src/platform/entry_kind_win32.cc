/*
 * Opens the entry itself, reads its attributes and reparse tag through that handle, and leaves the
 * verdict to ClassifyWindowsEntry. When either system call fails, Failed separates a missing entry
 * from an error the caller has to see.
 */
#include "platform/platform.h"

#include <windows.h>

#include <memory>

#include "platform/entry_kind_rules.h"

namespace KestovaLauncher {

static_assert(FileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(FileAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(ReparseTagSymlink == IO_REPARSE_TAG_SYMLINK);
static_assert(ReparseTagMountPoint == IO_REPARSE_TAG_MOUNT_POINT);
static_assert(ErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(ErrorPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(ErrorBadNetworkPath == ERROR_BAD_NETPATH);
static_assert(ErrorNetworkNameDeleted == ERROR_NETNAME_DELETED);
static_assert(ErrorInvalidName == ERROR_INVALID_NAME);
static_assert(ErrorNotADirectory == ERROR_DIRECTORY);

namespace {

struct HandleClose {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};

// Relies on the caller having cleared error: a not-found code leaves it untouched, and other codes
// are stored beside the same NotFound result.
EntryKind Failed(DWORD code, std::error_code& error) noexcept {
  if (!IsWindowsNotFoundError(code)) error.assign(static_cast<int>(code), std::system_category());
  return EntryKind::NotFound;
}

}  // namespace

// Backup semantics are needed because CreateFileW does not open a directory without them.
EntryKind QueryEntryKind(const std::filesystem::path& path, std::error_code& error) noexcept {
  error.clear();
  // The entry itself, not what a link or junction leads to. Reading attributes takes part in
  // no sharing check, so even a file held open without sharing (the instance lock) answers.
  HANDLE opened = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so this check must come before
  // unique_ptr takes ownership and would close it.
  if (opened == INVALID_HANDLE_VALUE) return Failed(::GetLastError(), error);
  const std::unique_ptr<void, HandleClose> handle(opened);

  FILE_ATTRIBUTE_TAG_INFO info{};
  // The error code is read before the handle's destructor runs, so CloseHandle cannot overwrite
  // it.
  if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info))
    return Failed(::GetLastError(), error);
  return ClassifyWindowsEntry(info.FileAttributes, info.ReparseTag);
}

}  // namespace KestovaLauncher
