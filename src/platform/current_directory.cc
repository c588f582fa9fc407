#include "platform/platform.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

CurrentDirectoryScope::CurrentDirectoryScope(const fs::path& dir) {
  // A current directory that has vanished is not restored; nothing needed it.
  std::error_code error;
  saved_ = fs::current_path(error);
  if (error) saved_.clear();
  fs::current_path(dir, error);
  if (error) throw fs::filesystem_error("current_path", dir, error);
}

CurrentDirectoryScope::~CurrentDirectoryScope() {
  std::error_code ignored;
  if (!saved_.empty()) fs::current_path(saved_, ignored);
}

}  // namespace KestovaLauncher
