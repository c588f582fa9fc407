// Starts a program as a parent that hands it no usable standard handles would (a scheduler, a
// shortcut of another program), waits for it and ends with its exit code.
//   handleless_start INPUT OUTPUT ERROR PROGRAM ARGS...
// Each of the three standard handles is one of
//   null     no handle
//   invalid  INVALID_HANDLE_VALUE
//   stale    a value that names no open handle in the child
//   nul      an open handle on the NUL device, a usable one
// Its own failures end it with 255 (a bad command line) or 254 (the start failed), both told
// on standard error.

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct ArgvFree {
  void operator()(wchar_t** argv) const noexcept { ::LocalFree(argv); }
};

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring_view::npos)
    return std::wstring(arg);
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double before a quote, and the quote itself is escaped.
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

// The handle a word names; false for an unknown word or a NUL device that cannot be opened.
bool HandleOf(std::wstring_view word, HANDLE& handle) {
  if (word == L"null") {
    handle = nullptr;
  } else if (word == L"invalid") {
    handle = INVALID_HANDLE_VALUE;
  } else if (word == L"stale") {
    // Far above the few handles that a starting process holds.
    handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7ff0));
  } else if (word == L"nul") {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    handle = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherited, OPEN_EXISTING, 0, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main() {
  int argc = 0;
  const std::unique_ptr<wchar_t*, ArgvFree> argv(::CommandLineToArgvW(::GetCommandLineW(), &argc));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (!argv || argc < 5 || !HandleOf(argv.get()[1], startup.hStdInput) ||
      !HandleOf(argv.get()[2], startup.hStdOutput) || !HandleOf(argv.get()[3], startup.hStdError)) {
    std::fputs("usage: handleless_start null|invalid|stale|nul (three times) PROGRAM ARGS...\n",
               stderr);
    return 255;
  }
  std::wstring commandLine;
  for (int i = 4; i < argc; ++i) commandLine += (i > 4 ? L" " : L"") + Quoted(argv.get()[i]);

  // Inheritance passes on the NUL handles; the child's standard handles are the three above.
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(argv.get()[4], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
    std::fprintf(stderr, "CreateProcessW failed: %lu\n", ::GetLastError());
    return 254;
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 254;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
