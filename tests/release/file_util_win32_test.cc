/*
 * Junctions redirect a directory as symbolic links do, so these tests require EnsureDirectory and
 * EnsureDirectoryChain to refuse them with the same sentence as any other obstruction.
 */
#include "release/file_util.h"

#include <gtest/gtest.h>

#include "support/links.h"
#include "support/message_of.h"
#include "support/temp_dir.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

class EnsureDirectoryWin32Test : public TempDirTest {};

TEST_F(EnsureDirectoryWin32Test, RefusesAJunction) {
  fs::create_directory(Dir() / "real");
  if (!MakeJunction(Dir() / "real", Dir() / "game")) GTEST_SKIP() << "no junctions here";
  EXPECT_EQ(MessageOf([&] { EnsureDirectory(Dir() / "game"); }), "Launcher directory is obstructed: game.");
}

TEST_F(EnsureDirectoryWin32Test, ChainStopsAtAJunctionAndCreatesNothing) {
  fs::create_directory(Dir() / "elsewhere");
  if (!MakeJunction(Dir() / "elsewhere", Dir() / "data")) GTEST_SKIP() << "no junctions here";
  // The chain has to stop at data itself. Passing through the junction would create
  // launcher-reports inside elsewhere, which the emptiness check below would reveal.
  EXPECT_EQ(MessageOf([&] { EnsureDirectoryChain(Dir(), "data/launcher-reports"); }),
            "Launcher directory is obstructed: data.");
  EXPECT_TRUE(fs::is_empty(Dir() / "elsewhere"));
}

}  // namespace
}  // namespace KestovaLauncher
