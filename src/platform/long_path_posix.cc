/*
 * Returns paths unchanged in both conversions, as no prefix is used here, and lists a directory
 * through the standard iterator.
 */
#include "platform/platform.h"

namespace KestovaLauncher {

std::filesystem::path ExtendedLengthPath(const std::filesystem::path& path) { return path; }

std::filesystem::path OrdinaryPath(const std::filesystem::path& path) { return path; }

std::vector<std::filesystem::path> ListDirectory(const std::filesystem::path& dir,
                                                 std::error_code& error) {
  std::vector<std::filesystem::path> names;
  std::filesystem::directory_iterator entries(dir, error);
  // A failed open or increment ends the loop with error set, so the names gathered until then may
  // be incomplete.
  for (const std::filesystem::directory_iterator end; !error && entries != end;
       entries.increment(error)) {
    names.push_back(entries->path().filename());
  }
  return names;
}

}  // namespace KestovaLauncher
