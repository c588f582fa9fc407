#pragma once

// The few services whose behaviour differs between the launcher's target (Windows) and the
// machines it is developed on. Each has one implementation per platform in a sibling file;
// nothing outside this room needs to know which one it got.

#include <filesystem>
#include <string>
#include <system_error>

namespace KestovaLauncher {

// What lies at a path when a final link is not followed. A real directory is a Directory;
// a link or junction that leads to a directory is not.
enum class EntryKind { NotFound, RegularFile, Directory, SymbolicLink, Junction };

// The entry kind of a path. The "does not exist" failures give NotFound with `error`
// cleared; any other failure of the status query sets `error` and returns NotFound.
EntryKind QueryEntryKind(const std::filesystem::path& path, std::error_code& error) noexcept;

// The UTF-8 text of a path, converted strictly: text that has no UTF-8 form raises
// std::system_error rather than being replaced or dropped.
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace KestovaLauncher
