#include "platform/platform.h"

#include <windows.h>

#include <memory>

namespace KestovaLauncher {

namespace {

struct HandleClose {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleClose>;

Handle OpenForFlush(const std::filesystem::path& path) noexcept {
  // FlushFileBuffers wants write access; every sharing mode lets it in beside whoever else has
  // the file open (a scanner, the game).
  HANDLE opened = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return Handle(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
}

DWORD FlushFile(const std::filesystem::path& path) noexcept {
  Handle file = OpenForFlush(path);
  if (!file) {
    const DWORD openError = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (openError != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_READONLY))
      return openError;
    // A read-only file (a copy keeps the attribute of a build that had one) refuses write
    // access even to a flush; the attribute is lifted for the open and put back.
    if (!::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
      return ::GetLastError();
    file = OpenForFlush(path);
    const DWORD reopenError = file ? ERROR_SUCCESS : ::GetLastError();
    if (!::SetFileAttributesW(path.c_str(), attributes) && file) return ::GetLastError();
    if (!file) return reopenError;
  }
  return ::FlushFileBuffers(file.get()) ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace

void StartFlushingFileData(const std::filesystem::path&) noexcept {}

std::size_t FlushFileData(std::span<const std::filesystem::path> files, std::error_code& error) noexcept {
  error.clear();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (const DWORD code = FlushFile(files[i]); code != ERROR_SUCCESS) {
      error.assign(static_cast<int>(code), std::system_category());
      return i;
    }
  }
  return files.size();
}

// NTFS writes its metadata changes through its log, in order and after the data flushed
// before them: a rename can be lost with the last moments before a power loss, but it never
// reaches the disk ahead of the data it relies on.
void FlushDirectoryEntries(const std::filesystem::path&, std::error_code& error) noexcept {
  error.clear();
}

}  // namespace KestovaLauncher
