/*
 * Classifies the entry at a path with lstat, so a link is reported as itself and not as its
 * target.
 */
#include "platform/platform.h"

#include <sys/stat.h>

#include <cerrno>

namespace KestovaLauncher {

EntryKind QueryEntryKind(const std::filesystem::path& path, std::error_code& error) noexcept {
  error.clear();
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    // Other failures, such as a denied search permission, also return NotFound, so callers must
    // check error before believing it.
    if (errno != ENOENT && errno != ENOTDIR) error.assign(errno, std::generic_category());
    return EntryKind::NotFound;
  }
  if (S_ISLNK(status.st_mode)) return EntryKind::SymbolicLink;
  if (S_ISDIR(status.st_mode)) return EntryKind::Directory;
  if (S_ISREG(status.st_mode)) return EntryKind::RegularFile;
  return EntryKind::Other;
}

}  // namespace KestovaLauncher
