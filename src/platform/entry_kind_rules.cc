/*
 * Sorts Windows attribute bits, reparse tags and error codes into the launcher's own terms by
 * comparing values alone.
 */
#include "platform/entry_kind_rules.h"

namespace KestovaLauncher {

EntryKind ClassifyWindowsEntry(std::uint32_t attributes, std::uint32_t reparseTag) noexcept {
  // The tag means something only on a reparse point.
  if (attributes & FileAttributeReparsePoint) {
    if (reparseTag == ReparseTagSymlink) return EntryKind::SymbolicLink;
    if (reparseTag == ReparseTagMountPoint) return EntryKind::Junction;
  }
  // Reparse points with another tag also arrive here: attributes 0x410 give Directory, 0x400 gives
  // RegularFile.
  if (attributes & FileAttributeDirectory) return EntryKind::Directory;
  return EntryKind::RegularFile;
}

bool IsWindowsNotFoundError(std::uint32_t systemError) noexcept {
  switch (systemError) {
    case ErrorFileNotFound:
    case ErrorPathNotFound:
    case ErrorBadNetworkPath:
    case ErrorNetworkNameDeleted:
    case ErrorInvalidName:
    case ErrorNotADirectory:
      return true;
    // Anything else, such as access denied (5), leaves open whether the entry exists, so it must
    // not pass for absence.
    default:
      return false;
  }
}

}  // namespace KestovaLauncher
