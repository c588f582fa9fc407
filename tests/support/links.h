#pragma once

// Links made the way each platform makes them. Windows refuses symbolic links to users
// without the privilege or developer mode, and Wine reports success and makes nothing, so
// each maker tells whether the link is really there; a test that needs it skips otherwise.

#include <filesystem>

namespace KestovaLauncher {

// A symbolic link at `link` that leads to `target`, a directory link when the target is a
// directory. On POSIX systems a failure raises the file-system error instead.
bool MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link);

// A junction at `link` that leads to the directory `target`. Windows only: POSIX systems
// have no junctions, and their tests never ask for one.
bool MakeJunction(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace KestovaLauncher
