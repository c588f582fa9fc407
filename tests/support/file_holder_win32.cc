#include "support/file_holder.h"

#include <windows.h>

namespace KestovaLauncher {

FileHolder::FileHolder(const std::filesystem::path& path, std::chrono::milliseconds duration) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  handle_ = handle;
  closer_ = std::thread([this, duration] {
    std::this_thread::sleep_for(duration);
    released_ = true;
    ::CloseHandle(handle_);
  });
}

FileHolder::~FileHolder() {
  if (closer_.joinable()) closer_.join();
}

bool IsHeldAgainstDeletion(const std::filesystem::path& path) {
  HANDLE handle =
      ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace KestovaLauncher
