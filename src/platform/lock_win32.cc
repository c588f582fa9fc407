#include "platform/platform.h"

#include <windows.h>

#include <utility>

namespace KestovaLauncher {

InstanceLock::InstanceLock(std::filesystem::path path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock() {
  if (Held()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool InstanceLock::TryLock() {
  std::error_code error;
  return TryLock(error);
}

bool InstanceLock::TryLock(std::error_code& error) {
  error.clear();
  if (Held()) return true;
  // No sharing: while this handle is open every other open of the file fails, in this process
  // too. Without security attributes the handle is not inheritable, so started programs never
  // get it.
  HANDLE handle = ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Only an open handle elsewhere is contention; anything else would fail again.
    const DWORD code = ::GetLastError();
    if (code != ERROR_SHARING_VIOLATION) error.assign(static_cast<int>(code), std::system_category());
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

}  // namespace KestovaLauncher
