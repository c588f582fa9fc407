/*
 * Downloads a file from a test server over an older copy that the progress callback has opened
 * meanwhile, then checks that no error was thrown, that the new bytes stand at the destination and
 * that no ".part" file is left.
 */
#include "transfer/transfer_client.h"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/file_holder.h"
#include "support/ftps_server.h"
#include "support/message_of.h"
#include "support/temp_dir.h"
#include "transfer/transfer_test_util.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TransferClientWin32Test : public TempDirTest {};

// A scanner that opens the file a download replaces, as the download ends, delays the final
// rename but does not fail it.
TEST_F(TransferClientWin32Test, TheFinalRenameWaitsForAScannersHold) {
  FtpsTestServer server;
  const std::string content = PatternBytes(70000);
  server.WriteServedFile("viriru/alpha/builds/one/Data/file.bin", content);
  const fs::path exeDir = Dir() / "launcher";
  const fs::path dest = WriteFile("install/Data/file.bin", "an older copy");
  fs::create_directories(exeDir);

  std::optional<FileHolder> holder;
  const DownloadProgress hold = [&](std::uint64_t) {
    // Progress may be reported more than once; a second emplace would destroy the first holder and
    // begin a new hold.
    if (!holder) holder.emplace(dest, 300ms);
  };
  EXPECT_EQ(MessageOf([&] {
              TransferClient(exeDir).DownloadFile("viriru/alpha/builds/one/Data/file.bin",
                                                  EntryFor("Data/file.bin", content), dest, {},
                                                  hold);
            }),
            "(no error)");
  // Stops the test if progress was never reported, as the next line would dereference an empty
  // optional.
  ASSERT_TRUE(holder && holder->Held());
  EXPECT_TRUE(holder->Released());
  EXPECT_EQ(Contents(dest), content);
  // The += works on a temporary copy and adds no separator, giving "file.bin.part".
  EXPECT_FALSE(fs::exists(fs::path(dest) += ".part"));
}

}  // namespace
}  // namespace KestovaLauncher
