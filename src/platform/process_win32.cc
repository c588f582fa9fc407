#include "platform/platform.h"

#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include <windows.h>

namespace KestovaLauncher {

int RunLauncherApp(int, char*[], int (*mainFunction)(int, char*[])) {
  // SDL rebuilds the arguments as UTF-8 from the wide command line; the narrow argv of the C
  // runtime would have lost every character outside the code page.
  return SDL_RunApp(0, nullptr, mainFunction, nullptr);
}

void MakeExecutable(const std::filesystem::path&) noexcept {}

bool TrustsSystemCertificateStore() noexcept { return true; }

}  // namespace KestovaLauncher
