#pragma once

// Releases as tests describe them: a small table of files becomes a served tree (the signed
// manifest, the game files under the release's source, shared files at their bundle location,
// the launcher file), or an installed build in a launcher directory.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release/manifest.h"

namespace KestovaLauncher {

struct ReleaseFile {
  std::string path;
  std::string content;
  // Served from "viriru/alpha/bundles/" + digest instead of source + "/" + path.
  bool shared = false;
  // What the server holds instead of `content` (a damaged or short copy); unset: `content`.
  std::optional<std::string> served = std::nullopt;
};

// A distinct commit per number: 40 lowercase hex characters.
std::string TestCommit(unsigned number);

struct ReleaseDraft {
  std::uint64_t revision = 1;
  std::uint64_t launcherVersion = 6;
  std::string commit = TestCommit(1);
  std::string source = "viriru/alpha/builds/one";
  std::string executable = "Game.exe";
  std::vector<ReleaseFile> files = {{"Game.exe", "the game's executable"}};
  ReleaseFile launcher = {"KestovaLauncher.exe", "the launcher of this release"};
};

// The release a draft describes, digests and sizes taken from the listed contents.
Release Describe(const ReleaseDraft& draft);
FileEntry DescribeFile(const ReleaseFile& file);

// The payload of `release` as JSON text, and the signed envelope around it (the test key).
std::string ManifestPayload(const Release& release);
std::string SignedManifest(const Release& release);

// Where the server holds a game file of `release`: its bundle, else source + "/" + path.
std::string ServerPathOf(const Release& release, const FileEntry& file);

struct PublishedRelease {
  Release release;
  std::string signedText;
};

// Writes the served tree of `draft` below `root` (a plain directory, or FtpsTestServer::Root()):
// the manifest at "viriru/alpha/windows-x86_64.json", every game file where ServerPathOf puts
// it, the launcher at its path. Files of an earlier release stay.
PublishedRelease PublishRelease(const std::filesystem::path& root, const ReleaseDraft& draft);

// An installed build of `draft` in a launcher directory: game/<commit>/<path> for every file
// (the listed content) and game/current.json holding the signed manifest.
PublishedRelease InstallBuild(const std::filesystem::path& exeDir, const ReleaseDraft& draft);

// Writes bytes to a file, creating its parent directories; returns the file.
std::filesystem::path WriteBytes(const std::filesystem::path& file, std::string_view bytes);
std::string ReadBytes(const std::filesystem::path& file);

// "file://" + the absolute directory + "/", a base URL the engine fetches from as from a server.
std::string FileBaseUrl(const std::filesystem::path& dir);

// A directory served through a "file://" base URL: the test settings point at it while the
// object lives. Root() is named as FtpsTestServer's, so a test can take either server.
class FileTestServer {
 public:
  explicit FileTestServer(std::filesystem::path root);
  ~FileTestServer();
  FileTestServer(const FileTestServer&) = delete;
  FileTestServer& operator=(const FileTestServer&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  const std::string& BaseUrl() const { return baseUrl_; }

 private:
  std::filesystem::path root_;
  std::string baseUrl_;
  std::string_view savedBaseUrl_;
};

}  // namespace KestovaLauncher
