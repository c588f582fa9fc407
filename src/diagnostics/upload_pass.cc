#include "diagnostics/upload_pass.h"

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "diagnostics/diagnostic_id.h"
#include "diagnostics/report_header.h"
#include "release/file_util.h"
#include "release/path_rule.h"
#include "transfer/transfer_client.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t ReportStemLength = 32;

// Only names the report writer and the journal give: the journal itself ("active") and the
// temporaries of atomic writes never qualify.
bool IsPendingReportName(const fs::path& fileName, std::string& stem) {
  if (fileName.extension() != fs::path(".log")) return false;
  stem = PathToUtf8(fileName.stem());
  return IsLowercaseHex(stem, ReportStemLength);
}

}  // namespace

void UploadPendingReports(const fs::path& exeDir) {
  try {
    const fs::path dir = ReportsDirectory(exeDir);
    const auto deadline = std::chrono::steady_clock::now() + ReportUploadBudget;
    // Made only when a report is about to go, so a pass with nothing to send never chooses
    // an account.
    std::optional<TransferClient> client;

    std::error_code listing;
    fs::directory_iterator entries(dir, listing);
    if (listing) throw fs::filesystem_error("directory_iterator::directory_iterator", dir, listing);
    for (; entries != fs::directory_iterator(); entries.increment(listing)) {
      if (listing) throw fs::filesystem_error("directory_iterator::operator++", dir, listing);
      std::error_code error;
      const fs::path& path = entries->path();
      std::string stem;
      if (!IsPendingReportName(path.filename(), stem)) continue;

      const EntryKind kind = QueryEntryKind(path, error);
      if (error) throw fs::filesystem_error("directory_entry::symlink_status", path, error);
      if (kind != EntryKind::RegularFile) continue;

      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
          deadline - std::chrono::steady_clock::now());
      const long remainingMs = static_cast<long>(left.count() / 1000000);
      // A limit of 0 would mean no limit at all to the transfer.
      if (remainingMs < 1) return;

      if (!client) client.emplace(exeDir);
      const std::string name = "launcher-" + stem + "-" + NewDiagnosticId() + ".log";
      std::string content = ReadFileLimited(path, MaxPendingReportBytes);
      client->UploadReport(name, std::move(content), remainingMs);

      RemoveEntry(path);
    }
    if (listing) throw fs::filesystem_error("directory_iterator::operator++", dir, listing);
  } catch (const std::exception&) {
    std::cerr << ReportsPending << '\n';
  }
}

}  // namespace KestovaLauncher
