#include "platform/platform.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace KestovaLauncher {

std::filesystem::path GetLauncherExecutablePath() {
  // The longest path Windows can hold, so only a broken system fills the buffer; a full
  // buffer means the path was cut.
  constexpr DWORD BufferSize = 32768;
  std::wstring buffer(BufferSize, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), BufferSize);
  if (length == 0 || length == BufferSize) throw std::runtime_error(CannotLocateLauncher);
  buffer.resize(length);
  return std::filesystem::path(std::move(buffer));
}

}  // namespace KestovaLauncher
