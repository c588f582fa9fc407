/*
 * Creates the link, then checks the link itself, so a missing target still counts.
 */
#include "support/links.h"

namespace KestovaLauncher {

bool MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::filesystem::create_symlink(target, link);
  return std::filesystem::is_symlink(std::filesystem::symlink_status(link));
}

}  // namespace KestovaLauncher
