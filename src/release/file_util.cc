#include "release/file_util.h"

#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace KestovaLauncher {

namespace fs = std::filesystem;

void Require(bool condition, std::string message) {
  if (!condition) throw std::runtime_error(std::move(message));
}

EntryKind GetEntryKind(const fs::path& path) {
  std::error_code error;
  const EntryKind kind = QueryEntryKind(path, error);
  if (error) throw fs::filesystem_error("symlink_status", path, error);
  return kind;
}

namespace {

void Remove(const fs::path& path, WhenHeld whenHeld, std::error_code& error) {
  if (whenHeld == WhenHeld::Wait)
    RetryWhileHeld([&](std::error_code& attempt) { RemovePath(path, attempt); }, error);
  else
    RemovePath(path, error);
}

void RemoveRecursively(const fs::path& path, WhenHeld whenHeld, std::error_code& error) {
  const EntryKind kind = QueryEntryKind(path, error);
  if (error || kind == EntryKind::NotFound) return;
  if (kind == EntryKind::Directory) {
    try {
      for (const fs::path& name : ListDirectory(path, error)) {
        if (error) break;
        RemoveRecursively(path / name, whenHeld, error);
      }
    } catch (const std::bad_alloc&) {
      error = std::make_error_code(std::errc::not_enough_memory);
    }
    if (error) return;
  }
  Remove(path, whenHeld, error);
}

}  // namespace

void RemoveEntry(const fs::path& path, WhenHeld whenHeld) {
  std::error_code error;
  Remove(path, whenHeld, error);
  if (error) throw fs::filesystem_error("remove", path, error);
}

void RenameEntry(const fs::path& from, const fs::path& to, WhenHeld whenHeld) {
  std::error_code error;
  if (whenHeld == WhenHeld::Wait)
    RetryWhileHeld([&](std::error_code& attempt) { RenamePath(from, to, attempt); }, error);
  else
    RenamePath(from, to, error);
  if (error) throw fs::filesystem_error("rename", from, to, error);
}

void RemoveTree(const fs::path& path, std::error_code& error) noexcept {
  RemoveRecursively(path, WhenHeld::Fail, error);
}

void RemoveTree(const fs::path& path, WhenHeld whenHeld) {
  std::error_code error;
  RemoveRecursively(path, whenHeld, error);
  if (error) throw fs::filesystem_error("remove_all", path, error);
}

void FlushFiles(std::span<const fs::path> files, std::stop_token stop) {
  std::error_code error;
  const std::size_t done = FlushFileData(files, error, stop);
  if (error == std::errc::operation_canceled && stop.stop_requested())
    throw std::runtime_error("Update cancelled.");
  if (error) throw fs::filesystem_error("flush", files[done], error);
}

void FlushDirectory(const fs::path& dir) {
  std::error_code error;
  FlushDirectoryEntries(dir, error);
  if (error) throw fs::filesystem_error("flush", dir, error);
}

std::string ReadFileLimited(const fs::path& file, std::uint64_t limit) {
  std::ifstream stream(file, std::ios::binary);
  std::string cannotRead = "Could not read " + PathToUtf8(file.filename()) + ".";
  // A directory opens as a stream on POSIX systems; it is no more readable than a missing file.
  std::error_code ignored;
  Require(stream.is_open() && !fs::is_directory(file, ignored), std::move(cannotRead));

  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) throw fs::filesystem_error("file_size", file, error);
  // Checked before the buffer is allocated, so the limit also bounds the memory used.
  Require(size <= limit, "Local launcher file exceeds its size limit.");

  std::string bytes(static_cast<std::size_t>(size), '\0');
  stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank after it was measured is refused here; an empty file reads zero bytes and
  // passes.
  Require(static_cast<std::uintmax_t>(stream.gcount()) == size,
          "Could not read a complete launcher file.");
  return bytes;
}

void WriteFileAtomically(const fs::path& target, std::string_view bytes) {
  fs::path temporary = target;
  temporary += ".tmp";

  RemoveEntry(temporary);

  {
    std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    stream.close();
    Require(!stream.fail(), "Could not save the local release state.");
  }
  // A power loss may keep a rename and lose the data written before it; a "current.json" cut
  // short would then fail every later job.
  std::error_code error;
  FlushFileData(std::span(&temporary, 1), error);
  Require(!error, "Could not save the local release state.");

  RenameEntry(temporary, target, WhenHeld::Wait);
  const fs::path parent = target.parent_path();
  FlushDirectoryEntries(parent.empty() ? fs::path(".") : parent, error);
  Require(!error, "Could not save the local release state.");
}

// Creates one level only, so the parent must exist. A link to a directory counts as an
// obstruction.
void EnsureDirectory(const fs::path& dir) {
  if (GetEntryKind(dir) == EntryKind::Directory) return;
  std::string obstructed = "Launcher directory is obstructed: " + PathToUtf8(dir.filename()) + ".";
  Require(GetEntryKind(dir) == EntryKind::NotFound, std::move(obstructed));

  std::error_code error;
  fs::create_directory(dir, error);
  if (error) throw fs::filesystem_error("create_directory", dir, error);
}

// For `a/b` this ensures base/a, then base/a/b; `base` itself is neither checked nor created.
void EnsureDirectoryChain(const fs::path& base, const fs::path& relative) {
  fs::path current = base;
  for (const fs::path& element : relative) {
    // A trailing separator yields an empty element; it names no level.
    if (element.empty()) continue;
    current /= element;
    EnsureDirectory(current);
  }
}

}  // namespace KestovaLauncher
