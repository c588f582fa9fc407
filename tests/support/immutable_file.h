#pragma once

// A file that the test process itself cannot remove while it is set: the immutable flag on
// Linux (which not even root gets past), the read-only attribute on Windows. It is cleared
// again at the latest when this ends, so the test directory can go.

#include <filesystem>
#include <utility>

namespace KestovaLauncher {

class ImmutableFile {
 public:
  explicit ImmutableFile(std::filesystem::path path) : path_(std::move(path)), set_(SetFlag(true)) {}
  ~ImmutableFile() { Release(); }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  // False where the file system or the process's privileges refuse the flag.
  bool Set() const { return set_; }
  void Release() {
    if (set_) set_ = !SetFlag(false);
  }

 private:
  bool SetFlag(bool on) const;

  std::filesystem::path path_;
  bool set_;
};

}  // namespace KestovaLauncher
