/*
 * Creates symbolic links and junctions through the Win32 API and judges both by whether a reparse
 * point is found at the link's path afterwards. A junction starts as an empty directory that then
 * receives hand-built mount-point data; if that fails, the directory is removed again.
 */
#include "support/links.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

// Wrap only valid handles: INVALID_HANDLE_VALUE is not null, so unique_ptr would try to close it.
struct HandleClose {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};

bool IsReparsePoint(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The mount-point form of the reparse data; windows.h leaves it to the driver headers.
struct MountPointReparseHeader {
  DWORD reparseTag;
  WORD reparseDataLength;
  WORD reserved;
  // Name offsets and lengths are in bytes, counted from the end of this header; lengths leave out
  // the terminating null.
  WORD substituteNameOffset;
  WORD substituteNameLength;
  WORD printNameOffset;
  WORD printNameLength;
};

}  // namespace

bool MakeSymbolicLink(const fs::path& target, const fs::path& link) {
  std::error_code ignored;
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // Windows tells file links from directory links; a target that does not exist gets a file link.
  if (fs::is_directory(target, ignored)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  ::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags);
  return IsReparsePoint(link);
}

bool MakeJunction(const fs::path& target, const fs::path& link) {
  // Fails when the path already exists, so the cleanup below only removes a directory made here.
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  const std::wstring printName = fs::absolute(target).native();
  const std::wstring substituteName = L"\\??\\" + printName;

  const std::size_t nameBytes = (substituteName.size() + 1 + printName.size() + 1) * sizeof(wchar_t);
  MountPointReparseHeader header{};
  header.reparseTag = IO_REPARSE_TAG_MOUNT_POINT;
  // The 8 is the four name fields. For C:\a the names have 8 and 4 characters: nameBytes is
  // (8+1+4+1)*2 = 28, the data length 36, the print name's offset 18.
  header.reparseDataLength = static_cast<WORD>(8 + nameBytes);
  header.substituteNameLength = static_cast<WORD>(substituteName.size() * sizeof(wchar_t));
  header.printNameOffset = static_cast<WORD>((substituteName.size() + 1) * sizeof(wchar_t));
  header.printNameLength = static_cast<WORD>(printName.size() * sizeof(wchar_t));
  std::vector<char> buffer(sizeof header + nameBytes, '\0');
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + sizeof header, substituteName.c_str(), substituteName.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + sizeof header + header.printNameOffset, printName.c_str(),
              printName.size() * sizeof(wchar_t));

  HANDLE opened = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool made = false;
  if (opened != INVALID_HANDLE_VALUE) {
    const std::unique_ptr<void, HandleClose> handle(opened);
    DWORD returned = 0;
    made = ::DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                             static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) &&
           IsReparsePoint(link);
  }
  // The handle is closed by now; opened without sharing, it would block the removal.
  if (!made) ::RemoveDirectoryW(link.c_str());
  return made;
}

}  // namespace KestovaLauncher
