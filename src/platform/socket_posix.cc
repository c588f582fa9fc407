#include "platform/platform.h"

#include <unistd.h>

namespace KestovaLauncher {

int CloseSocket(std::uintptr_t socket) noexcept {
  return ::close(static_cast<int>(socket)) == 0 ? 0 : 1;
}

}  // namespace KestovaLauncher
