#include "platform/platform.h"

#include <winsock2.h>

namespace KestovaLauncher {

int CloseSocket(std::uintptr_t socket) noexcept {
  return ::closesocket(static_cast<SOCKET>(socket)) == 0 ? 0 : 1;
}

}  // namespace KestovaLauncher
