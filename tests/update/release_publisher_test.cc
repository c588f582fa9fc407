/*
 * Checks the test support that writes signed releases, by publishing or installing one shared
 * draft in a temporary directory and reading the results back. The expectations cover the signed
 * text once parsed, the paths and bytes of the served tree, an installed build with its state
 * file, and the server address that the settings hold while a file server lives.
 */
#include "support/release_publisher.h"

#include <gtest/gtest.h>

#include "release/path_rule.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"
#include "update/steps.h"

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;

using ReleasePublisherTest = TempDirTest;

// One file of each kind the tests tell apart: one below the build's source path, one shared and so
// served from its bundle path, and one without content.
const ReleaseDraft Draft = {
    .revision = 4,
    .launcherVersion = 7,
    .commit = TestCommit(2),
    .source = "viriru/alpha/builds/two",
    .executable = "Bin/Game.exe",
    .files = {{"Bin/Game.exe", "exe"}, {"Data/pak0.pak", "shared pak", true}, {"empty.txt", ""}},
    .launcher = {"launchers/KestovaLauncher.exe", "new launcher"},
};

TEST_F(ReleasePublisherTest, TheSignedTextParsesToTheDescribedRelease) {
  const PublishedRelease published = PublishRelease(Dir(), Draft);
  const Release parsed = ParseRelease(published.signedText);
  EXPECT_EQ(ManifestPayload(parsed), ManifestPayload(published.release));
  EXPECT_EQ(parsed.revision, 4u);
  EXPECT_EQ(parsed.launcherVersion, 7u);
  EXPECT_EQ(parsed.commit, TestCommit(2));
  // Stops the test here if the count is off, since the lines below index the list.
  ASSERT_EQ(parsed.files.size(), 3u);
  EXPECT_EQ(parsed.files[1].bundle, std::string(BundlePrefix) + HexEncode(parsed.files[1].sha256));
  EXPECT_EQ(parsed.files[2].bytes, 0u);
  EXPECT_TRUE(IsLowercaseHex(TestCommit(7), 40));
  EXPECT_NE(TestCommit(7), TestCommit(8));
}

TEST_F(ReleasePublisherTest, LaysOutTheServedTree) {
  ReleaseDraft draft = Draft;
  // This takes the place of the content in the served tree, so the file there reads "damaged" and
  // not "exe".
  draft.files[0].served = "damaged";
  const PublishedRelease published = PublishRelease(Dir(), draft);
  EXPECT_EQ(ReadBytes(Dir() / "viriru/alpha/windows-x86_64.json"), published.signedText);
  EXPECT_EQ(ReadBytes(Dir() / "viriru/alpha/builds/two/Bin/Game.exe"), "damaged");
  EXPECT_EQ(ReadBytes(Dir() / published.release.files[1].bundle), "shared pak");
  // A shared file is stored under its bundle path and not also below the build.
  EXPECT_FALSE(fs::exists(Dir() / "viriru/alpha/builds/two/Data/pak0.pak"));
  EXPECT_TRUE(fs::is_regular_file(Dir() / "viriru/alpha/builds/two/empty.txt"));
  EXPECT_EQ(ReadBytes(Dir() / "launchers/KestovaLauncher.exe"), "new launcher");
}

TEST_F(ReleasePublisherTest, InstallsACompleteBuild) {
  const PublishedRelease installed = InstallBuild(Dir(), Draft);
  EXPECT_EQ(ReadBytes(Dir() / "game/current.json"), installed.signedText);
  EXPECT_EQ(ReadBytes(Dir() / "game" / TestCommit(2) / "Bin/Game.exe"), "exe");
  EXPECT_TRUE(IsInstalledBuildComplete(Dir() / "game" / TestCommit(2), installed.release));
}

TEST_F(ReleasePublisherTest, FileServerPointsTheSettingsAtItsDirectory) {
  const std::string before(TestSettings().serverBaseUrl);
  {
    // The block ends the server's life, so the last line can check that the earlier address is
    // back.
    const FileTestServer server(Dir() / "served");
    EXPECT_EQ(std::string(TestSettings().serverBaseUrl), server.BaseUrl());
    EXPECT_TRUE(server.BaseUrl().starts_with("file://"));
    EXPECT_TRUE(server.BaseUrl().ends_with("/served/"));
  }
  EXPECT_EQ(std::string(TestSettings().serverBaseUrl), before);
}

}  // namespace
}  // namespace KestovaLauncher
