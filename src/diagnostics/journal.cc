#include "diagnostics/journal.h"

#include <exception>
#include <iostream>
#include <string>
#include <system_error>

#include "diagnostics/diagnostic_id.h"
#include "diagnostics/report_header.h"
#include "release/file_util.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

void JournalStart(const fs::path& exeDir) {
  try {
    const fs::path reports = ReportsDirectory(exeDir);
    const fs::path active = reports / "active";
    // Only a regular file is a journal; a link of that name is never followed or kept.
    if (GetEntryKind(active) == EntryKind::RegularFile) {
      RenameEntry(active, reports / (NewDiagnosticId() + ".log"));
    }
    std::string content = ReportHeader(exeDir, JournalStage);
    content += JournalLastLine;
    content += '\n';
    WriteFileAtomically(active, content);
  } catch (const std::exception&) {
    std::cerr << JournalNotStarted << '\n';
  }
}

void JournalFinish(const fs::path& exeDir) noexcept {
  try {
    const fs::path data = exeDir / "data";
    const fs::path reports = data / "launcher-reports";
    std::error_code error;
    // Through a link or junction the journal would be some other directory's file.
    if (QueryEntryKind(data, error) != EntryKind::Directory || error) return;
    if (QueryEntryKind(reports, error) != EntryKind::Directory || error) return;
    fs::remove(reports / "active", error);
  } catch (...) {
    // The launcher ends the same with or without its journal.
  }
}

}  // namespace KestovaLauncher
