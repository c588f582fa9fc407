#include "support/file_calls_win32.h"

#include <windows.h>

#include <cstring>
#include <cwctype>
#include <mutex>

#include <gtest/gtest.h>

namespace KestovaLauncher {
namespace {

using CreateFileWFunction = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using FlushFileBuffersFunction = BOOL(WINAPI*)(HANDLE);
using MoveFileExWFunction = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
using GetProcAddressFunction = FARPROC(WINAPI*)(HMODULE, LPCSTR);

constexpr LONG StatusSuccess = 0;
constexpr LONG StatusInvalidParameter = static_cast<LONG>(0xC000000D);
constexpr ULONG FlushFlagsNoSync = 0x00000002;

std::mutex recordLock;
std::vector<FileCall> recorded;
FileCallOptions options;
CreateFileWFunction realCreateFileW = nullptr;
FlushFileBuffersFunction realFlushFileBuffers = nullptr;
MoveFileExWFunction realMoveFileExW = nullptr;
GetProcAddressFunction realGetProcAddress = nullptr;

void Record(FileCall call) {
  const std::lock_guard lock(recordLock);
  recorded.push_back(std::move(call));
}

std::wstring PathOfHandle(HANDLE file) {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  path.resize(length < path.size() ? length : 0);
  return CallPath(path);
}

HANDLE WINAPI RecordingCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                   DWORD disposition, DWORD flags, HANDLE templateFile) {
  constexpr DWORD Writing = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;
  if (options.beforeWriteOpen && (access & Writing) && disposition == OPEN_EXISTING)
    options.beforeWriteOpen(CallPath(name));
  if (options.refuseWritingReadOnlyFiles && (access & Writing) && disposition != CREATE_NEW) {
    const DWORD attributes = ::GetFileAttributesW(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  return realCreateFileW(name, access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI RecordingFlushFileBuffers(HANDLE file) {
  const BOOL flushed = realFlushFileBuffers(file);
  if (flushed) Record({FileCall::Flush, PathOfHandle(file), {}});
  return flushed;
}

// Stands in for NtFlushBuffersFileEx, which Wine does not have: what it would write out is in
// Wine's own cache either way.
LONG NTAPI RecordingWriteOut(HANDLE file, ULONG flags, PVOID parameters, ULONG parametersSize,
                             PVOID status) {
  if (flags != FlushFlagsNoSync || parameters || parametersSize || !status) return StatusInvalidParameter;
  Record({FileCall::WriteOut, PathOfHandle(file), {}});
  return StatusSuccess;
}

FARPROC WINAPI RecordingGetProcAddress(HMODULE module, LPCSTR name) {
  // A name, not an ordinal, of ntdll's.
  if (options.offerWriteOut && reinterpret_cast<ULONG_PTR>(name) > 0xFFFF &&
      std::strcmp(name, "NtFlushBuffersFileEx") == 0 && module == ::GetModuleHandleW(L"ntdll.dll"))
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&RecordingWriteOut));
  return realGetProcAddress(module, name);
}

BOOL WINAPI RecordingMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  const BOOL moved = realMoveFileExW(from, to, flags);
  if (moved) Record({FileCall::Rename, CallPath(from), to ? CallPath(to) : std::wstring()});
  return moved;
}

// The slot of this program's import table through which its code calls `name` of KERNEL32.
void** ImportSlot(const char* name) {
  auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); module->Name;
       ++module) {
    if (::_stricmp(reinterpret_cast<const char*>(base + module->Name), "kernel32.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

// Points the slot of `name` at `replacement`; returns what it held.
template <typename Function>
Function Redirect(const char* name, Function replacement) {
  void** slot = ImportSlot(name);
  if (!slot) return nullptr;
  DWORD protection = 0;
  ::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
  void* previous = *slot;
  *slot = reinterpret_cast<void*>(replacement);
  ::VirtualProtect(slot, sizeof *slot, protection, &protection);
  return reinterpret_cast<Function>(previous);
}

}  // namespace

void PrintTo(const FileCall& call, std::ostream* out) {
  static constexpr const char* Kinds[] = {"flush", "write-out", "rename"};
  *out << Kinds[call.kind] << " " << std::filesystem::path(call.from).string();
  if (call.kind == FileCall::Rename) *out << " -> " << std::filesystem::path(call.to).string();
}

std::wstring CallPath(const std::filesystem::path& path) {
  std::wstring text = path.native();
  if (text.starts_with(L"\\\\?\\UNC\\")) {
    text = L"\\\\" + text.substr(8);
  } else if (text.starts_with(L"\\\\?\\")) {
    text = text.substr(4);
  }
  for (wchar_t& c : text) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
  return text;
}

FileCallRecorder::FileCallRecorder(FileCallOptions chosen) {
  {
    const std::lock_guard lock(recordLock);
    recorded.clear();
    options = std::move(chosen);
  }
  realCreateFileW = Redirect<CreateFileWFunction>("CreateFileW", &RecordingCreateFileW);
  realFlushFileBuffers = Redirect<FlushFileBuffersFunction>("FlushFileBuffers", &RecordingFlushFileBuffers);
  realMoveFileExW = Redirect<MoveFileExWFunction>("MoveFileExW", &RecordingMoveFileExW);
  realGetProcAddress = Redirect<GetProcAddressFunction>("GetProcAddress", &RecordingGetProcAddress);
  if (!realCreateFileW || !realFlushFileBuffers || !realMoveFileExW || !realGetProcAddress)
    ADD_FAILURE() << "this program does not import every recorded call from KERNEL32";
}

FileCallRecorder::~FileCallRecorder() {
  if (realCreateFileW) Redirect<CreateFileWFunction>("CreateFileW", realCreateFileW);
  if (realFlushFileBuffers) Redirect<FlushFileBuffersFunction>("FlushFileBuffers", realFlushFileBuffers);
  if (realMoveFileExW) Redirect<MoveFileExWFunction>("MoveFileExW", realMoveFileExW);
  if (realGetProcAddress) Redirect<GetProcAddressFunction>("GetProcAddress", realGetProcAddress);
  const std::lock_guard lock(recordLock);
  options = {};
}

std::vector<FileCall> FileCallRecorder::Calls() const {
  const std::lock_guard lock(recordLock);
  return recorded;
}

}  // namespace KestovaLauncher
