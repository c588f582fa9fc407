#include "support/failing_renames.h"

#include <cerrno>

namespace KestovaLauncher {

// Windows has no way to fail another call's rename from user mode, short of a file-system
// filter driver.
bool FailingRenames::Run(const std::function<void()>&) {
  unavailable_ = ENOSYS;
  return false;
}

}  // namespace KestovaLauncher
