#include "diagnostics/report.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iostream>

#include "diagnostics/diagnostic_id.h"
#include "diagnostics/report_header.h"
#include "diagnostics/upload_pass.h"
#include "release/file_util.h"
#include "release/path_rule.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CommitLength = 40;

bool HoldsRedactionWord(std::string_view line) {
  const std::string lower = AsciiLowercase(std::string(line));
  return std::any_of(LogRedactionWords.begin(), LogRedactionWords.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

}  // namespace

void WriteDiagnosticReport(const fs::path& exeDir, std::string_view stage, std::string_view error,
                           std::string_view gameCommit, const fs::path& gameLog) {
  try {
    // Ensured first, so the directory is there for the next report even if this one fails.
    const fs::path dir = ReportsDirectory(exeDir);
    std::string text = ReportHeader(exeDir, stage);
    if (IsLowercaseHex(gameCommit, CommitLength)) {
      text += "game_commit=";
      text += gameCommit;
      text += "\n";
    }
    text += "error=";
    text += error.substr(0, MaxReportErrorBytes);
    text += "\n";
    // Only the launcher's own session logs are quoted: a path from anywhere else could make a
    // report carry any file of the player's.
    if (!gameLog.empty() && gameLog.parent_path() == exeDir / "data" / "logs") {
      text += "game_log=" + PathToUtf8(gameLog.filename()) + "\n";
      text += ReadRedactedLogTail(gameLog);
    }
    WriteFileAtomically(dir / (NewDiagnosticId() + ".log"), text);
    UploadPendingReports(exeDir);
  } catch (const std::exception&) {
    std::cerr << ReportNotSaved << '\n';
  }
}

std::string ReadRedactedLogTail(const fs::path& gameLog) {
  if (GetEntryKind(gameLog.parent_path()) != EntryKind::Directory) return {};
  if (GetEntryKind(gameLog) != EntryKind::RegularFile) return {};

  // The game may still hold its log open; a plain stream denies it neither reading nor
  // writing on either platform.
  std::ifstream stream(gameLog, std::ios::binary | std::ios::ate);
  if (!stream) return {};
  const std::streamoff end = stream.tellg();
  if (end <= 0) return {};

  const std::streamoff take = std::min<std::streamoff>(end, LogTailBytes);
  std::string buffer(static_cast<std::size_t>(take), '\0');
  stream.seekg(end - take);
  stream.read(buffer.data(), take);
  buffer.resize(static_cast<std::size_t>(stream.gcount()));

  std::string_view rest = buffer;
  if (end > static_cast<std::streamoff>(LogTailBytes)) {
    // The cut may fall inside a line; even when it happens to fall on a line start there is
    // no telling, so the first line read is never trusted.
    const std::size_t firstBreak = rest.find('\n');
    if (firstBreak == std::string_view::npos) return {};
    rest.remove_prefix(firstBreak + 1);
  }

  std::string kept;
  while (!rest.empty()) {
    const std::size_t lineEnd = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, lineEnd);
    if (!HoldsRedactionWord(line)) {
      kept += line;
      kept += '\n';
    }
    rest.remove_prefix(std::min(lineEnd + 1, rest.size()));
  }
  return kept;
}

}  // namespace KestovaLauncher
