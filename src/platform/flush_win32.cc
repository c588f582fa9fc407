#include "platform/platform.h"

#include <windows.h>
#include <winternl.h>

#include <memory>

namespace KestovaLauncher {

namespace {

struct HandleClose {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleClose>;

// NtFlushBuffersFileEx, which ntdll exports from Windows 8 on (Wine 8's has none).
using WriteOutFunction = LONG(NTAPI*)(HANDLE file, ULONG flags, PVOID parameters,
                                      ULONG parametersSize, IO_STATUS_BLOCK* status);
// Its flag for writing the file's data and metadata to the disk without having the disk empty
// its write cache.
constexpr ULONG FlushFlagsNoSync = 0x00000002;

// Looked up for each batch, not once: it costs a fraction of one flush.
WriteOutFunction FindWriteOut() noexcept {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return nullptr;
  // Through a function type without parameters, which converts to any other without a warning.
  return reinterpret_cast<WriteOutFunction>(
      reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtFlushBuffersFileEx")));
}

Handle OpenForFlush(const std::filesystem::path& path) noexcept {
  // FlushFileBuffers wants write access; every sharing mode lets it in beside whoever else has
  // the file open (the game, a scanner that shares writing).
  HANDLE opened = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return Handle(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
}

// One attempt: a full flush, or with `writeOut` only the write-out.
DWORD FlushFileOnce(const std::filesystem::path& path, WriteOutFunction writeOut) noexcept {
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
  if (writeOut) {
    IO_STATUS_BLOCK status{};
    // A file system that refuses the write-out gets the full flush instead.
    if (writeOut(file.get(), FlushFlagsNoSync, nullptr, 0, &status) >= 0) return ERROR_SUCCESS;
  }
  return ::FlushFileBuffers(file.get()) ? ERROR_SUCCESS : ::GetLastError();
}

// A scanner or a sync client that opens a fresh file to read it, sharing only reading, makes
// the open for writing fail for a moment, as it does a rename.
std::error_code FlushFile(const std::filesystem::path& path, WriteOutFunction writeOut) noexcept {
  std::error_code error;
  RetryWhileHeld(
      [&](std::error_code& attempt) {
        const DWORD code = FlushFileOnce(path, writeOut);
        if (code == ERROR_SUCCESS) attempt.clear();
        else attempt.assign(static_cast<int>(code), std::system_category());
      },
      error);
  return error;
}

}  // namespace

// Nothing to start: Windows' lazy writer begins on a written file within about a second by
// itself, so FlushFileData's write-out finds most of it on the disk already, and a write-out
// here would wait for the disk in the middle of the downloads.
void StartFlushingFileData(const std::filesystem::path&) noexcept {}

std::size_t FlushFileData(std::span<const std::filesystem::path> files, std::error_code& error,
                          std::stop_token stop) noexcept {
  error.clear();
  // Each FlushFileBuffers also has the disk empty its write cache, which on a hard disk costs
  // about a revolution or more; a build of thousands of files would wait for as many. So each
  // file but the last is only written out, and the last one's full flush empties the cache for
  // them all. Without the write-out call every file is flushed fully.
  const WriteOutFunction writeOut = files.size() > 1 ? FindWriteOut() : nullptr;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stop.stop_requested()) {
      error = std::make_error_code(std::errc::operation_canceled);
      return i;
    }
    error = FlushFile(files[i], i + 1 < files.size() ? writeOut : nullptr);
    if (error) return i;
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
