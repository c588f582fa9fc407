#pragma once

// The Windows file calls of this test program, recorded in order as the launcher's code makes
// them: the program's own import table is pointed at recorders for the object's lifetime, so
// the product's code runs unchanged and nothing of it knows. Windows only.
//
// Wine is more lenient than Windows in one way that matters here: it opens a read-only file for
// writing when the user is root. The recorder can refuse that as Windows does.

#include <filesystem>
#include <string>
#include <vector>

namespace KestovaLauncher {

struct FileCall {
  enum Kind { Flush, Rename } kind;
  std::wstring from;  // the flushed file, or the rename's source
  std::wstring to;    // the rename's target
};

// A path as the recorder notes it: without the long-path prefix, backslashes only, lower case.
std::wstring CallPath(const std::filesystem::path& path);

class FileCallRecorder {
 public:
  explicit FileCallRecorder(bool refuseWritingReadOnlyFiles = false);
  ~FileCallRecorder();
  FileCallRecorder(const FileCallRecorder&) = delete;
  FileCallRecorder& operator=(const FileCallRecorder&) = delete;

  // The successful flushes (FlushFileBuffers) and renames (MoveFileExW) so far.
  std::vector<FileCall> Calls() const;
};

}  // namespace KestovaLauncher
