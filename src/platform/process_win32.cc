#include "platform/platform.h"

#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/process_rules.h"

namespace KestovaLauncher {

int RunLauncherApp(int, char*[], int (*mainFunction)(int, char*[])) {
  // SDL rebuilds the arguments as UTF-8 from the wide command line; the narrow argv of the C
  // runtime would have lost every character outside the code page.
  return SDL_RunApp(0, nullptr, mainFunction, nullptr);
}

void MakeExecutable(const std::filesystem::path&) noexcept {}

static_assert(FileTypeUnknown == FILE_TYPE_UNKNOWN);
static_assert(ErrorNone == NO_ERROR);

namespace {

// False for text that is not UTF-8.
bool ToUtf16(std::string_view text, std::wstring& wide) {
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                               length) == length;
}

}  // namespace

bool CanPassOnStandardStream(StandardStream stream) noexcept {
  const HANDLE handle =
      ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  ::SetLastError(NO_ERROR);
  const bool none = handle == nullptr || handle == INVALID_HANDLE_VALUE;
  const DWORD type = none ? FILE_TYPE_UNKNOWN : ::GetFileType(handle);
  return IsUsableStandardHandle(reinterpret_cast<std::uintptr_t>(handle), type, ::GetLastError());
}

bool SameVariableName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::wstring wideA;
  std::wstring wideB;
  if (!ToUtf16(a, wideA) || !ToUtf16(b, wideB)) return false;
  // The system's own comparison of variable names: ordinal, through its uppercase table, so
  // that letters beyond ASCII fold as the environment functions fold them.
  return ::CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

bool TrustsSystemCertificateStore() noexcept { return true; }

}  // namespace KestovaLauncher
