#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "release/digest.h"
#include "release/file_util.h"
#include "release/path_rule.h"
#include "update/paths.h"
#include "update/steps.h"
#include "update/update_job.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

namespace {

inline constexpr std::string_view StagedBuildIncomplete =
    "The game release could not be staged completely: one of its files replaces another.";

// The members refer to the caller's variables, so one object follows the whole loop as `done` and
// `index` advance. With files of 100 and 300 bytes, 150 bytes into the second gives "2/2" and (100
// + 150) / 400 = 0.625.
struct ReportGameProgress {
  const Job& job;
  const std::uint64_t& total;
  const std::uint64_t& done;
  const std::size_t& index;

  void operator()(std::uint64_t received) const {
    std::string text = "Downloading game   " + std::to_string(index + 1) + "/" +
                       std::to_string(job.offered.files.size());
    const double value = static_cast<double>(done + received) / static_cast<double>(total);
    job.progress(Progress{std::move(text), value});
  }
};

struct ReportGameDownload {
  ReportGameProgress report;
  void operator()(std::uint64_t received) const { report(received); }
};

constexpr std::size_t CommitLength = 40;

// Build directories and staging directories; everything else in "game" is kept.
bool IsRemovableName(std::string_view name) {
  if (IsLowercaseHex(name, CommitLength)) return true;
  return name.starts_with(StagingPrefix) &&
         IsLowercaseHex(name.substr(StagingPrefix.size()), CommitLength);
}

// A non-empty bundle is already the full server path; otherwise the file lies at its own path
// below the release's source.
std::string ServerPathOf(const Release& release, const FileEntry& entry) {
  return entry.bundle.empty() ? release.source + "/" + entry.path : entry.bundle;
}

// Leaves one verified or freshly obtained file at its place in staging. The staging directory is
// named after the commit, so files finished by an interrupted run are found again here and kept.
void StageFile(Job& job, const FileEntry& entry, const fs::path& staging, const fs::path& installedDir,
               const ReportGameProgress& report) {
  const fs::path dest = ReleaseFilePath(staging, entry.path);
  EnsureDirectoryChain(staging, fs::path(entry.path).make_preferred().parent_path());
  report(0);
  if (VerifyFileDigest(dest, entry, job.stop)) return;
  // Whatever failed the digest is cleared away first, because copy_file without options reports an
  // error when its target exists.
  RemoveEntry(dest);

  if (!job.installed.commit.empty()) {
    const fs::path installedCopy = ReleaseFilePath(installedDir, entry.path);
    // The installed copy is checked by digest too, so a damaged file of the old build is
    // downloaded instead of carried over.
    if (VerifyFileDigest(installedCopy, entry, job.stop)) {
      std::error_code error;
      fs::copy_file(installedCopy, dest, error);
      if (error) throw fs::filesystem_error("copy_file", installedCopy, dest, error);
      return;
    }
  }
  job.transfer->DownloadFile(ServerPathOf(job.offered, entry), entry, dest, job.stop,
                             ReportGameDownload{report});
}

// A power loss may keep the renames and lose the data, and a file kept from an interrupted run
// may never have reached the disk at all: every file of the build, and every directory that
// names one, is on stable storage before the install. Waiting once for them all, their writing
// started as each was staged, costs a fraction of waiting for each file before the next.
// On a slow disk the pass is long, so a stop is seen between any two files or directories;
// the staged build stays for the next run.
void FlushStagedBuild(const fs::path& staging, const Release& release, std::stop_token stop) {
  std::vector<fs::path> files;
  files.reserve(release.files.size());
  std::set<fs::path> dirs{staging};
  for (const FileEntry& entry : release.files) {
    files.push_back(ReleaseFilePath(staging, entry.path));
    for (fs::path dir = files.back().parent_path(); dir != staging && dir.has_relative_path();
         dir = dir.parent_path()) {
      dirs.insert(dir);
    }
  }
  FlushFiles(files, stop);
  for (const fs::path& dir : dirs) {
    if (stop.stop_requested()) throw std::runtime_error(std::string(UpdateCancelled));
    FlushDirectory(dir);
  }
}

// Removes the other builds and leftover staging directories. "current.json" and "launcher-update"
// match neither removable form and stay.
void CleanGameDirectory(const fs::path& gameDir, const fs::path& buildDir) {
  std::error_code error;
  fs::directory_iterator entries(gameDir, error);
  if (error) throw fs::filesystem_error("directory_iterator::directory_iterator", gameDir, error);
  for (const fs::directory_iterator end; entries != end;) {
    const fs::path& path = entries->path();
    try {
      const std::string name = PathToUtf8(path.filename());
      if (path != buildDir && IsRemovableName(name)) {
        // Never waits for a held file: what stays now goes with a later run.
        std::error_code ignored;
        RemoveTree(path, ignored);
      }
    } catch (const std::system_error&) {
      // A name without a UTF-8 form is neither of the removable forms.
    }
    entries.increment(error);
    if (error) throw fs::filesystem_error("directory_iterator::operator++", error);
  }
}

}  // namespace

UpdateState::Pointer UpdateGame::Handle(Job& job, Step&) {
  const Release& offered = job.offered;
  const fs::path gameDir = GameDirectory(job.exeDir);
  const fs::path buildDir = gameDir / offered.commit;
  const fs::path staging = gameDir / (std::string(StagingPrefix) + offered.commit);
  const fs::path installedDir = job.installed.commit.empty() ? fs::path() : gameDir / job.installed.commit;
  const fs::path newExecutable = ReleaseFilePath(buildDir, offered.executable);

  if (offered.commit != job.installed.commit || job.gameExecutable.empty()) {
    EnsureDirectory(staging);
    std::uint64_t total = 0;
    for (const FileEntry& entry : offered.files) total += entry.bytes;
    std::uint64_t done = 0;
    std::size_t index = 0;
    const ReportGameProgress report{job, total, done, index};
    for (; index < offered.files.size(); ++index) {
      StageFile(job, offered.files[index], staging, installedDir, report);
      // Written out while the next files are staged; FlushStagedBuild waits for it.
      StartFlushingFileData(ReleaseFilePath(staging, offered.files[index].path));
      done += offered.files[index].bytes;
    }

    // Staging a file goes through its name + ".part", which removes an already staged file of
    // that name: a release may list both. Install only a build that is all there.
    Require(IsInstalledBuildComplete(staging, offered), std::string(StagedBuildIncomplete));
    FlushStagedBuild(staging, offered, job.stop);
    RemoveTree(buildDir, WhenHeld::Wait);
    RenameEntry(staging, buildDir, WhenHeld::Wait);
    // "current.json" may name the build only once its rename lasts.
    FlushDirectory(gameDir);
  }

  if (job.installed.revision != offered.revision || job.gameExecutable.empty())
    WriteFileAtomically(gameDir / LocalReleaseStateName, job.manifestText);
  job.gameExecutable = newExecutable;

  CleanGameDirectory(gameDir, buildDir);
  return std::make_shared<Complete>();
}

}  // namespace KestovaLauncher
