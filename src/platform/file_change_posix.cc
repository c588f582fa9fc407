#include "platform/platform.h"

#include <cerrno>
#include <cstdio>

namespace KestovaLauncher {

void RenamePath(const std::filesystem::path& from, const std::filesystem::path& to,
                std::error_code& error) noexcept {
  error.clear();
  if (std::rename(from.c_str(), to.c_str()) != 0) error.assign(errno, std::generic_category());
}

void RemovePath(const std::filesystem::path& path, std::error_code& error) noexcept {
  std::filesystem::remove(path, error);
}

// A POSIX system renames and unlinks open files; nothing here passes with waiting.
bool IsFileHeldElsewhere(const std::error_code&) noexcept { return false; }

}  // namespace KestovaLauncher
