#include "platform/platform.h"

#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include <windows.h>

#include <cstdint>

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

bool CanPassOnStandardStream(StandardStream stream) noexcept {
  const HANDLE handle =
      ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  ::SetLastError(NO_ERROR);
  const bool none = handle == nullptr || handle == INVALID_HANDLE_VALUE;
  const DWORD type = none ? FILE_TYPE_UNKNOWN : ::GetFileType(handle);
  return IsUsableStandardHandle(reinterpret_cast<std::uintptr_t>(handle), type, ::GetLastError());
}

bool TrustsSystemCertificateStore() noexcept { return true; }

}  // namespace KestovaLauncher
