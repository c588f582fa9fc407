/*
 * Tells passing Windows refusals from lasting ones by error code alone.
 */
#include "platform/file_change_rules.h"

namespace KestovaLauncher {

bool IsWindowsFileHeldError(std::uint32_t systemError) noexcept {
  switch (systemError) {
    case ErrorAccessDenied:
    case ErrorSharingViolation:
    case ErrorLockViolation:
      return true;
    // Code 0, success, also lands here and gives false.
    default:
      return false;
  }
}

}  // namespace KestovaLauncher
