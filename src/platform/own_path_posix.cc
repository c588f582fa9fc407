/*
 * Finds the running program's own file by reading the link that Linux offers at /proc/self/exe.
 */
#include "platform/platform.h"

#include <stdexcept>

namespace KestovaLauncher {

std::filesystem::path GetLauncherExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) throw std::runtime_error(CannotLocateLauncher);
  return path;
}

}  // namespace KestovaLauncher
