#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace KestovaLauncher {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const noexcept { return fd_; }

 private:
  int fd_;
};

std::error_code LastError() noexcept { return {errno, std::generic_category()}; }

// A flush belongs to the file, not to the descriptor that wrote it, so one opened for
// reading serves.
int OpenForFlush(const std::filesystem::path& path, int flags) noexcept {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
}

}  // namespace

// Waiting file by file otherwise turns every flush into a write of its own and a journal
// commit of its own; with all of them under way the waits mostly find their data written.
void StartFlushingFileData(const std::filesystem::path& file) noexcept {
#if defined(__linux__)
  const Descriptor descriptor(OpenForFlush(file, 0));
  if (descriptor.Get() >= 0) ::sync_file_range(descriptor.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
#endif
}

std::size_t FlushFileData(std::span<const std::filesystem::path> files, std::error_code& error,
                          std::stop_token stop) noexcept {
  error.clear();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stop.stop_requested()) {
      error = std::make_error_code(std::errc::operation_canceled);
      return i;
    }
    const Descriptor file(OpenForFlush(files[i], 0));
    if (file.Get() < 0 || ::fdatasync(file.Get()) != 0) {
      error = LastError();
      return i;
    }
  }
  return files.size();
}

void FlushDirectoryEntries(const std::filesystem::path& dir, std::error_code& error) noexcept {
  error.clear();
  const Descriptor directory(OpenForFlush(dir, O_DIRECTORY));
  if (directory.Get() < 0) {
    error = LastError();
    return;
  }
  // A file system that cannot sync a directory says so with EINVAL; it has nothing to make
  // last, and refusing would stop every update on it.
  if (::fsync(directory.Get()) != 0 && errno != EINVAL) error = LastError();
}

}  // namespace KestovaLauncher
