#include "platform/platform.h"

#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include <sys/stat.h>

namespace KestovaLauncher {

int RunLauncherApp(int argc, char* argv[], int (*mainFunction)(int, char*[])) {
  return SDL_RunApp(argc, argv, mainFunction, nullptr);
}

void MakeExecutable(const std::filesystem::path& file) noexcept {
  struct stat info {};
  // stat follows links, so a link to a regular file gets its target's mode changed.
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  // Whoever may read the file may run it; the owner always may.
  mode_t mode = info.st_mode | S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  // The mask drops the file type bits, which chmod does not take. A file with mode 0644 ends up as
  // 0755.
  if (mode != info.st_mode) ::chmod(file.c_str(), mode & 07777);
}

bool CanPassOnStandardStream(StandardStream) noexcept { return true; }

bool SameVariableName(std::string_view a, std::string_view b) { return a == b; }

bool TrustsSystemCertificateStore() noexcept { return false; }

}  // namespace KestovaLauncher
