#pragma once

// The few services whose behaviour differs between the launcher's target (Windows) and the
// machines it is developed on. Each has one implementation per platform in a sibling file;
// nothing outside this room needs to know which one it got.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace KestovaLauncher {

// What lies at a path when a final link is not followed. A real directory is a Directory;
// a link or junction that leads to a directory is not. Other is anything else a POSIX
// system may have there (a FIFO, a socket, a device): opening one as a file may block or
// never end, so no reader takes it for one. The Windows classifier never gives Other.
enum class EntryKind { NotFound, RegularFile, Directory, SymbolicLink, Junction, Other };

// The entry kind of a path. The "does not exist" failures give NotFound with `error`
// cleared; any other failure of the status query sets `error` and returns NotFound.
EntryKind QueryEntryKind(const std::filesystem::path& path, std::error_code& error) noexcept;

// The UTF-8 text of a path, converted strictly: text that has no UTF-8 form raises
// std::system_error rather than being replaced or dropped.
std::string PathToUtf8(const std::filesystem::path& path);

inline constexpr char CannotLocateLauncher[] = "Could not locate the launcher executable.";

// The running program's own file as an absolute path; raises std::runtime_error with
// CannotLocateLauncher when the system cannot tell it.
std::filesystem::path GetLauncherExecutablePath();

// The schedule on which a launcher waits for the instance lock of the one that handed over to
// it, and on which a rename or removal waits for a file that another program holds.
inline constexpr int LockRetryCount = 60;
inline constexpr std::chrono::milliseconds LockRetryDelay{50};

// The instance lock: an open handle on a lock file that at most one process holds at a time.
// The file is created when missing and never written or deleted, so a file left behind blocks
// nobody; only an open handle does. Child processes never inherit the handle, so neither the
// game nor a handed-over launcher keeps the lock of the launcher that started it.
class InstanceLock {
 public:
  // Not held yet.
  explicit InstanceLock(std::filesystem::path path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // One attempt that never waits: true when this object now holds the lock, false when another
  // handle holds it (in this process or another) or the file cannot be opened. A caller that
  // should wait for the holder retries.
  bool TryLock();
  // The same attempt, telling the two refusals apart: `error` stays clear when another handle
  // holds the lock, and is set when the file cannot be opened or locked for any other reason
  // (a read-only directory, a directory of that name), which no retry mends.
  bool TryLock(std::error_code& error);
  bool Held() const noexcept { return handle_ != NotHeld; }
  const std::filesystem::path& Path() const noexcept { return path_; }

 private:
  static constexpr std::intptr_t NotHeld = -1;

  std::filesystem::path path_;
  // The platform's file handle or descriptor; NotHeld matches the invalid value of both.
  std::intptr_t handle_ = NotHeld;
};

// Runs the launcher's main callback through SDL's application runner. Windows gets SDL's own
// UTF-8 arguments from the process command line; elsewhere SDL's runner would replace them
// with its program name alone, so it is handed the real ones.
int RunLauncherApp(int argc, char* argv[], int (*mainFunction)(int, char*[]));

// Gives `file` the execute permission that starting it needs where files carry one (POSIX: a
// downloaded or copied file has none). Leaves a file alone that cannot be changed; starting it
// then fails with the system's own reason. Windows needs nothing.
void MakeExecutable(const std::filesystem::path& file) noexcept;

// The launcher's standard streams that a started process shares unless told otherwise.
enum class StandardStream { Output, Error };

// True when the launcher's own `stream` can be passed on to a started process. Windows: its
// handle is there and open; a launcher started by a scheduler or by a parent that passes no
// handles has none, and SDL fails every start that would duplicate it. POSIX: always, since a
// closed descriptor simply stays closed in the child.
bool CanPassOnStandardStream(StandardStream stream) noexcept;

// True when `a` and `b` (UTF-8) name the same environment variable as this platform compares
// names: Windows ignores their case, POSIX compares their bytes.
bool SameVariableName(std::string_view a, std::string_view b);

// Closes a network socket (a descriptor on POSIX systems, a SOCKET on Windows) that a library
// hands back for closing, as libcurl's close callback must; 0 on success, 1 on failure.
int CloseSocket(std::uintptr_t socket) noexcept;

// True where the TLS back end has no usable certificate store of its own and is told to
// trust the system's (OpenSSL on Windows).
bool TrustsSystemCertificateStore() noexcept;

// Switches the process's current directory to `dir` for the object's lifetime, and back.
// SDL 3.2 gives a started process no working directory of its own, so it inherits this one
// at its creation. Process-wide: nothing may rely on the current directory meanwhile (the
// launcher uses absolute paths only). Raises the file-system error "current_path".
class CurrentDirectoryScope {
 public:
  explicit CurrentDirectoryScope(const std::filesystem::path& dir);
  ~CurrentDirectoryScope();
  CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
  CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;

 private:
  std::filesystem::path saved_;
};

// The form of an absolute path that the Windows file functions take past 260 characters
// (the "\\?\" prefix, backslashes only); the update engine works on it, since a release
// path may be 512 bytes deep below the staging directory. POSIX systems have no such limit:
// the path itself.
std::filesystem::path ExtendedLengthPath(const std::filesystem::path& path);
// The path without that prefix, as a user, a message or a started process expects it.
std::filesystem::path OrdinaryPath(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file there, and sets `error` to the system's own error
// on failure (the Windows build's standard rename turns nearly every Windows error into an
// "Input/output error"). POSIX: rename(2); Windows: MoveFileExW.
void RenamePath(const std::filesystem::path& from, const std::filesystem::path& to,
                std::error_code& error) noexcept;

// The standard removal (a file, a link itself, an empty directory; nothing there is no error).
// Windows refuses to delete a read-only file, so the Windows build clears the attribute of a
// file first, and sets it again when the removal fails anyway.
void RemovePath(const std::filesystem::path& path, std::error_code& error) noexcept;

// True when `error` is a refusal that passes once another program lets go of the file: on
// Windows a virus scanner or indexer that reads a fresh file, or a program still ending, makes
// a rename, a removal or an open for writing fail for a moment. Never on POSIX systems, which
// rename, unlink and open files whoever has them open.
bool IsFileHeldElsewhere(const std::error_code& error) noexcept;

// Runs `attempt`, which leaves its outcome in the error code it is given, once more after
// each LockRetryDelay for as long as it fails with a held file's refusal, at most
// LockRetryCount more times. `error` ends as the last attempt left it.
template <typename Attempt>
void RetryWhileHeld(Attempt&& attempt, std::error_code& error) {
  for (int retry = 0;; ++retry) {
    attempt(error);
    if (!error || !IsFileHeldElsewhere(error) || retry == LockRetryCount) return;
    std::this_thread::sleep_for(LockRetryDelay);
  }
}

// The names in a directory, without "." and "..". Unlike the standard directory iteration
// of the Windows build, it reaches directories at any depth.
std::vector<std::filesystem::path> ListDirectory(const std::filesystem::path& dir,
                                                 std::error_code& error);

// Puts the data of each file, and what reading it back needs (its size), on stable storage
// and waits until it is there, whichever handle wrote it: a rename that makes the files count
// may follow. A caller with many files starts each one with StartFlushingFileData as it is
// written, so that the waits here overlap; Windows writes each file out and empties the
// disk's write cache once, after the last (the files lie in one volume). A file that another
// program holds is waited for as RetryWhileHeld does. A stop requested before a file ends the
// call with `error` set to operation_canceled. Returns how many files are done; on a failure,
// the index of the file that failed, with `error` set.
std::size_t FlushFileData(std::span<const std::filesystem::path> files, std::error_code& error,
                          std::stop_token stop = {}) noexcept;

// Starts putting a file's data on stable storage without waiting for it, so that a later
// FlushFileData finds less to wait for. A hint: it reports nothing, and does nothing where
// the system offers no such start.
void StartFlushingFileData(const std::filesystem::path& file) noexcept;

// Makes the entries of a directory last: a file created, renamed into or out of it stays so
// after a power loss. Windows needs no such step and does nothing.
void FlushDirectoryEntries(const std::filesystem::path& dir, std::error_code& error) noexcept;

}  // namespace KestovaLauncher
