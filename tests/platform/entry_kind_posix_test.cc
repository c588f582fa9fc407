/*
 * Checks QueryEntryKind on POSIX for entries that are neither file, directory nor link, and for a
 * failure that is not "not found". Each test builds real entries in a temporary directory and
 * queries them by path.
 */
#include "platform/platform.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

class EntryKindPosixTest : public TempDirTest {};

TEST_F(EntryKindPosixTest, ReportsOtherFailures) {
  // A link to itself. It is queried as a parent below, because a final link is not followed and
  // would give no error.
  fs::create_symlink(Dir() / "loop", Dir() / "loop");
  std::error_code error;
  QueryEntryKind(Dir() / "loop" / "x", error);
  EXPECT_EQ(error, std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

// Reading any of these as a file blocks, never ends or reads nothing the launcher wrote.
TEST_F(EntryKindPosixTest, ClassesFifosSocketsAndDevicesApart) {
  const fs::path fifo = Dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);

  const fs::path socketPath = Dir() / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0) << std::strerror(errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, to leave room for the terminating null that strcpy writes.
  ASSERT_LT(socketPath.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  const int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Saved before close, which may overwrite errno.
  const int bindError = errno;
  ::close(listener);
  ASSERT_EQ(bound, 0) << std::strerror(bindError);

  for (const fs::path& path : {fifo, socketPath, fs::path("/dev/null")}) {
    // Starts as an error to prove that success clears it.
    std::error_code error = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(QueryEntryKind(path, error), EntryKind::Other) << path;
    EXPECT_FALSE(error) << path;
  }
}

}  // namespace
}  // namespace KestovaLauncher
