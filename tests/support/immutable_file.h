#pragma once

// A file that the test process itself cannot remove while it is set: the immutable flag on
// Linux (which not even root gets past); on Windows an open handle that shares reading and
// writing but not deletion (a read-only attribute no longer stops the launcher, which clears
// it). It is cleared again at the latest when this ends, so the test directory can go.

#include <cstdint>
#include <filesystem>
#include <utility>

namespace KestovaLauncher {

class ImmutableFile {
 public:
  explicit ImmutableFile(std::filesystem::path path) : path_(std::move(path)) {
    set_ = SetFlag(true);
  }
  ~ImmutableFile() { Release(); }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  // False where the file system or the process's privileges refuse the flag.
  bool Set() const { return set_; }
  void Release() {
    if (set_) set_ = !SetFlag(false);
  }

 private:
  bool SetFlag(bool on);

  std::filesystem::path path_;
  // The Windows build's open handle; unused elsewhere.
  [[maybe_unused]] std::intptr_t handle_ = -1;
  bool set_ = false;
};

}  // namespace KestovaLauncher
