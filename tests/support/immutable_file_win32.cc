/*
 * Turns the read-only attribute on or off, giving false when attributes cannot be read or written.
 */
#include "support/immutable_file.h"

#include <windows.h>

namespace KestovaLauncher {

bool ImmutableFile::SetFlag(bool on) const {
  const DWORD attributes = ::GetFileAttributesW(path_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // Other attributes are kept as read.
  const DWORD wanted = on ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  return ::SetFileAttributesW(path_.c_str(), wanted) != 0;
}

}  // namespace KestovaLauncher
