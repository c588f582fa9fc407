#include <memory>
#include <stdexcept>

#include "platform/platform.h"
#include "release/digest.h"
#include "release/file_util.h"
#include "update/paths.h"
#include "update/steps.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

bool IsInstalledBuildComplete(const fs::path& buildDir, const Release& release) {
  if (GetEntryKind(buildDir) != EntryKind::Directory) return false;
  for (const FileEntry& entry : release.files) {
    const fs::path file = ReleaseFilePath(buildDir, entry.path);
    std::error_code error;
    if (QueryEntryKind(file, error) != EntryKind::RegularFile || error) return false;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size != entry.bytes) return false;
  }
  return true;
}

namespace {

// With revision 7 and commit A installed, revision 6 is refused whatever its commit, commit B
// needs revision 8 or more, and commit A may come again with revision 7 or higher if its build is
// unchanged.
void RequireReleaseRules(const Release& offered, const Release& installed) {
  Require(offered.revision >= installed.revision, "The server offered an older game release.");
  if (offered.commit != installed.commit) {
    Require(offered.revision > installed.revision,
            "The server changed the game without increasing the release revision.");
    return;
  }
  bool sameBuild = offered.executable == installed.executable &&
                   offered.files.size() == installed.files.size();
  // Files are compared by position, so a mere reordering counts as a changed build. The size
  // comparison above keeps the index inside both lists.
  for (std::size_t i = 0; sameBuild && i < offered.files.size(); ++i) {
    const FileEntry& a = offered.files[i];
    const FileEntry& b = installed.files[i];
    sameBuild = a.path == b.path && a.sha256 == b.sha256 && a.bytes == b.bytes;
  }
  Require(sameBuild, "The server changed an already installed game build.");
}

// A launcher whose own file already is the offered one gains nothing from a handoff: the
// launcher it starts would meet the same offer, fetch the same file and hand over again, for
// as long as the release stays. The job is given the launcher's directory only; the running
// program's own file comes from the system, as it did for the main callback.
bool RunsOfferedLauncher(const Job& job) {
  const fs::path own = ExtendedLengthPath(GetLauncherExecutablePath());
  return VerifyFileDigest(own, job.offered.launcher, job.stop);
}

}  // namespace

UpdateState::Pointer CheckRelease::Handle(Job& job, Step&) {
  const fs::path gameDir = GameDirectory(job.exeDir);
  EnsureDirectory(gameDir);

  const fs::path stateFile = gameDir / LocalReleaseStateName;
  if (GetEntryKind(stateFile) == EntryKind::RegularFile) {
    job.installed = ParseRelease(ReadFileLimited(stateFile, MaxManifestBytes));
    const fs::path buildDir = gameDir / job.installed.commit;
    if (IsInstalledBuildComplete(buildDir, job.installed))
      job.gameExecutable = ReleaseFilePath(buildDir, job.installed.executable);
  }

  job.progress(Progress{"Checking for launcher updates", -1.0});
  job.transfer = std::make_unique<TransferClient>(job.exeDir);

  DownloadRequest request{MaxManifestBytes, &job.manifestText, nullptr, job.stop, {}, 0};
  job.transfer->Download(ManifestServerPath, request);
  job.offered = ParseRelease(job.manifestText);

  RequireReleaseRules(job.offered, job.installed);

  if (job.offered.launcherVersion > CurrentLauncherVersion && !RunsOfferedLauncher(job))
    return std::make_shared<UpdateLauncher>();
  job.progress(Progress{"Checking game installation", -1.0});
  return std::make_shared<UpdateGame>();
}

}  // namespace KestovaLauncher
