#include "platform/process_rules.h"

namespace KestovaLauncher {

bool IsUsableStandardHandle(std::uintptr_t handle, std::uint32_t fileType,
                            std::uint32_t fileTypeError) noexcept {
  if (handle == 0 || handle == InvalidHandleValue) return false;
  // An unknown type is a device of no known kind when the query itself succeeded, and a
  // closed handle or one that names no file (an event, a process) when it failed.
  return fileType != FileTypeUnknown || fileTypeError == ErrorNone;
}

}  // namespace KestovaLauncher
