/*
 * Stages the newer launcher below the game directory and records its path and version in the job,
 * without replacing the running one. The caller of the update job receives both in the Result.
 */
#include <memory>

#include "release/digest.h"
#include "release/file_util.h"
#include "update/paths.h"
#include "update/steps.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

namespace {

struct ReportLauncherDownload {
  const Job& job;
  const FileEntry& launcher;

  void operator()(std::uint64_t received) const {
    job.progress(Progress{"Downloading launcher",
                          static_cast<double>(received) / static_cast<double>(launcher.bytes)});
  }
};

}  // namespace

UpdateState::Pointer UpdateLauncher::Handle(Job& job, Step&) {
  const FileEntry& launcher = job.offered.launcher;
  job.progress(Progress{"Downloading launcher", 0.0});

  const fs::path stagingDir = GameDirectory(job.exeDir) / LauncherStagingName;
  const std::string_view path = launcher.path;
  // Only the last path component is kept: "a/b/L.exe" becomes "L.exe". Without a slash, rfind
  // gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  const fs::path staged = stagingDir / fs::path(path.substr(path.rfind('/') + 1));
  EnsureDirectory(stagingDir);

  // A launcher staged by an earlier run is used again if its digest still matches.
  if (!VerifyFileDigest(staged, launcher, job.stop)) {
    RemoveEntry(staged);
    job.transfer->DownloadFile(launcher.path, launcher, staged, job.stop,
                               ReportLauncherDownload{job, launcher});
  }

  job.stagedLauncher = staged;
  job.launcherVersion = job.offered.launcherVersion;
  return std::make_shared<Complete>();
}

}  // namespace KestovaLauncher
