#pragma once

// The Windows file calls of this test program, recorded in order as the launcher's code makes
// them: the program's own import table is pointed at recorders for the object's lifetime, so
// the product's code runs unchanged and nothing of it knows. Windows only.
//
// Wine is more lenient than Windows in one way that matters here: it opens a read-only file for
// writing when the user is root. The recorder can refuse that as Windows does. Wine 8's ntdll
// also lacks NtFlushBuffersFileEx, which Windows has had since Windows 8; the recorder can
// answer its lookup with a recorder of its own.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace KestovaLauncher {

struct FileCall {
  enum Kind {
    Flush,     // FlushFileBuffers: the file written out and the disk's write cache emptied
    WriteOut,  // NtFlushBuffersFileEx with FLUSH_FLAGS_NO_SYNC: the file written out only
    Rename,    // MoveFileExW
  } kind;
  std::wstring from;  // the flushed file, or the rename's source
  std::wstring to;    // the rename's target

  bool operator==(const FileCall&) const = default;
};

void PrintTo(const FileCall& call, std::ostream* out);

// A path as the recorder notes it: without the long-path prefix, backslashes only, lower case.
std::wstring CallPath(const std::filesystem::path& path);

struct FileCallOptions {
  bool refuseWritingReadOnlyFiles = false;
  // The lookup of NtFlushBuffersFileEx in ntdll finds a recorder, as on Windows it finds the
  // call; the recorder takes FLUSH_FLAGS_NO_SYNC alone and refuses anything else.
  bool offerWriteOut = false;
  // Told the CallPath of each open for writing of an existing file (the open of a flush)
  // before it happens; it may open the file itself, for reading.
  std::function<void(const std::wstring& path)> beforeWriteOpen = nullptr;
};

class FileCallRecorder {
 public:
  explicit FileCallRecorder(FileCallOptions options = {});
  ~FileCallRecorder();
  FileCallRecorder(const FileCallRecorder&) = delete;
  FileCallRecorder& operator=(const FileCallRecorder&) = delete;

  // The successful flushes, write-outs and renames so far.
  std::vector<FileCall> Calls() const;
};

}  // namespace KestovaLauncher
