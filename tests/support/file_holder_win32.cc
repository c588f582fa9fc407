/*
 * Holds a file open with chosen sharing until a thread closes it, and probes whether some other
 * handle blocks deletion or writing.
 */
#include "support/file_holder.h"

#include <windows.h>

namespace KestovaLauncher {

FileHolder::FileHolder(const std::filesystem::path& path, std::chrono::milliseconds duration,
                       HolderShares shares) {
  const DWORD sharing =
      shares == HolderShares::ReadingOnly ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  // No thread starts on failure, so Held() stays false and the destructor has nothing to join.
  if (handle == INVALID_HANDLE_VALUE) return;
  handle_ = handle;
  closer_ = std::thread([this, duration] {
    std::this_thread::sleep_for(duration);
    // Set before the close, so nobody can find the file free while Released() is still false.
    released_ = true;
    ::CloseHandle(handle_);
  });
}

FileHolder::~FileHolder() {
  if (closer_.joinable()) closer_.join();
}

namespace {

bool IsHeldAgainst(const std::filesystem::path& path, DWORD access) {
  // The probe shares everything, so a sharing violation comes from another handle's share mode.
  HANDLE handle =
      ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  // Other failures, such as a missing file, count as not held.
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

bool IsHeldAgainstDeletion(const std::filesystem::path& path) { return IsHeldAgainst(path, DELETE); }

bool IsHeldAgainstWriting(const std::filesystem::path& path) {
  return IsHeldAgainst(path, FILE_WRITE_DATA);
}

}  // namespace KestovaLauncher
