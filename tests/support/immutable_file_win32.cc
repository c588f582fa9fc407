#include "support/immutable_file.h"

#include <windows.h>

namespace KestovaLauncher {

bool ImmutableFile::SetFlag(bool on) {
  if (!on) {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    return true;
  }
  // Readers and writers may come; a deletion or a rename of the file is refused while it is open.
  HANDLE handle = ::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

}  // namespace KestovaLauncher
