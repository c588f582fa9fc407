/*
 * Drives the update states from "check_release" to "complete" and turns whatever stops them into a
 * Result. The states work on one shared Job, so paths they stored before a failure are still
 * returned beside the error, and an installed game can be started after a failed update.
 */
#include "update/update_job.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "diagnostics/report.h"
#include "diagnostics/upload_pass.h"
#include "platform/platform.h"
#include "update/steps.h"

namespace KestovaLauncher {

Result RunUpdateJob(const std::filesystem::path& exeDir, std::stop_token stop,
                    const ProgressCallback& progress) {
  // Release paths may lie deeper below the launcher than Windows reaches without the
  // long form; results leave the engine in the ordinary form.
  Job job(ExtendedLengthPath(exeDir), stop, progress);
  // Declared outside the try block so that the report can name the failing step after the machine
  // is gone.
  std::string stage = "check_release";
  try {
    UpdateStateMachine machine(job, std::make_shared<CheckRelease>());
    while (machine.CurrentName() != CompleteName) {
      stage = machine.CurrentName();
      // This catches a stop between steps; within a step the state passes job.stop to its own
      // transfers and digest checks.
      if (stop.stop_requested()) throw std::runtime_error(std::string(UpdateCancelled));
      if (!machine.Advance()) throw std::runtime_error(std::string(UpdateCouldNotProceed));
    }
    if (!stop.stop_requested()) UploadPendingReports(exeDir);
  } catch (const std::exception& failure) {
    job.error = failure.what();
    if (!stop.stop_requested()) {
      // Before the manifest is parsed the offered commit is empty, and the report then names the
      // installed one.
      const std::string& commit = job.offered.commit.empty() ? job.installed.commit : job.offered.commit;
      WriteDiagnosticReport(exeDir, stage, job.error, commit, {});
    }
  }
  return Result{OrdinaryPath(job.gameExecutable), OrdinaryPath(job.stagedLauncher),
                job.launcherVersion, std::move(job.error)};
}

}  // namespace KestovaLauncher
