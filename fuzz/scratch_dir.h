#pragma once

// A directory of this fuzzing process's own for the readers that take a file; the input is
// written into it before each run. libFuzzer ends its processes without running exit
// handlers, so it is made under TMPDIR, which scripts/fuzz points into the work directory it
// clears.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace KestovaLauncher::Fuzz {

inline const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestova-fuzz-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
    return std::filesystem::path(pattern);
  }();
  return dir;
}

// Written over in place and then cut to length: ext4 flushes a file that is truncated to
// nothing and written again on close, which would cost each run a disk write.
inline void WriteScratchFile(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  Check(fd >= 0, "the input file can be opened");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    Check(written > 0, "the input file can be written");
    done += static_cast<std::size_t>(written);
  }
  Check(ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && close(fd) == 0,
        "the input file can be cut to length");
}

}  // namespace KestovaLauncher::Fuzz
