#pragma once

// A launcher directory, a server in front of it, and what one update run left behind: its
// Result, its progress reports, its diagnostic reports, the tree of the game directory.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/report_files.h"
#include "release/digest.h"
#include "release/path_rule.h"
#include "support/release_publisher.h"
#include "support/temp_dir.h"
#include "update/update_job.h"

namespace KestovaLauncher {

inline const std::string Checking = "Checking for launcher updates";
inline const std::string CheckingGame = "Checking game installation";

inline std::string Downloading(std::size_t number, std::size_t count) {
  return "Downloading game   " + std::to_string(number) + "/" + std::to_string(count);
}

// Every regular file below a directory with its content, by "/"-separated relative path.
inline std::map<std::string, std::string> TreeOf(const std::filesystem::path& dir) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file() && !it->is_symlink())
      tree[std::filesystem::relative(it->path(), dir).generic_string()] = ReadBytes(it->path());
  }
  return tree;
}

inline std::map<std::string, std::string> TreeOf(const ReleaseDraft& draft) {
  std::map<std::string, std::string> tree;
  for (const ReleaseFile& file : draft.files) tree[file.path] = file.content;
  return tree;
}

// One diagnostic report, by its lines.
struct ReportSeen {
  std::string stage;
  std::string commit;  // empty: no "game_commit=" line
  std::string error;
};

inline std::vector<ReportSeen> ReportsIn(const std::filesystem::path& dir) {
  std::vector<ReportSeen> reports;
  for (const std::string& name : Names(dir)) {
    if (!name.ends_with(".log")) continue;
    const std::string text = ReadBytes(dir / name);
    ReportSeen report;
    auto value = [&](const std::string& key) {
      const std::size_t start = text.find("\n" + key + "=");
      if (start == std::string::npos) return std::string();
      const std::size_t from = start + key.size() + 2;
      return text.substr(from, text.find('\n', from) - from);
    };
    report.stage = value("stage");
    report.commit = value("game_commit");
    report.error = value("error");
    reports.push_back(report);
  }
  return reports;
}

inline bool operator==(const ReportSeen& a, const ReportSeen& b) {
  return a.stage == b.stage && a.commit == b.commit && a.error == b.error;
}

inline void PrintTo(const ReportSeen& report, std::ostream* out) {
  *out << "{stage=" << report.stage << " commit=" << report.commit << " error=" << report.error << "}";
}

inline void PrintTo(const Progress& progress, std::ostream* out) {
  *out << "{\"" << progress.text << "\", " << progress.value << "}";
}

// Equal texts and values, NaN equal to NaN.
inline bool operator==(const Progress& a, const Progress& b) {
  return a.text == b.text && (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
}

// The installed build of most tests, and the next build: its executable and readme change,
// one shared and one ordinary file stay, and one shared file is new.
inline ReleaseDraft OldBuild() {
  ReleaseDraft draft;
  draft.revision = 3;
  draft.commit = TestCommit(1);
  draft.source = "viriru/alpha/builds/one";
  draft.files = {
      {"Game.exe", "old executable"},
      {"Data/a.pak", "shared pak that stays", true},
      {"Data/b.txt", "ordinary file that stays"},
      {"readme.txt", "old readme"},
  };
  return draft;
}

inline ReleaseDraft NewBuild() {
  ReleaseDraft draft = OldBuild();
  draft.revision = 4;
  draft.commit = TestCommit(2);
  draft.source = "viriru/alpha/builds/two";
  draft.files = {
      {"Game.exe", "new executable, longer"},
      {"Data/a.pak", "shared pak that stays", true},
      {"Data/b.txt", "ordinary file that stays"},
      {"Data/c.pak", "new shared pak", true},
      {"readme.txt", "new readme"},
  };
  return draft;
}

// The test fixture of whole jobs: `exeDir` is the launcher directory, Served() what the server
// holds. Each test chooses its server by constructing one (FileTestServer or FtpsTestServer).
class UpdateJobFixture : public TempDirTest {
 protected:
  UpdateJobFixture() : exeDir_(Dir() / "launcher") { std::filesystem::create_directories(exeDir_); }

  std::filesystem::path GameDir() const { return exeDir_ / "game"; }
  std::filesystem::path BuildDir(const std::string& commit) const { return GameDir() / commit; }
  std::filesystem::path StagingDir(const std::string& commit) const { return GameDir() / ("download-" + commit); }
  std::filesystem::path CurrentJson() const { return GameDir() / "current.json"; }
  std::filesystem::path Executable(const ReleaseDraft& draft) const {
    return BuildDir(draft.commit) / std::filesystem::path(draft.executable).make_preferred();
  }

  // One run, its progress recorded in progress_.
  Result Run(std::stop_token stop = {}) {
    progress_.clear();
    const ProgressCallback record = [this](Progress progress) { progress_.push_back(std::move(progress)); };
    return RunUpdateJob(exeDir_, std::move(stop), record);
  }

  // The progress reports that are not those of the release check.
  std::vector<Progress> StepProgress() const {
    std::vector<Progress> step;
    for (const Progress& progress : progress_)
      if (progress.text != Checking && progress.text != CheckingGame) step.push_back(progress);
    return step;
  }

  // Reports still in the launcher directory and reports the server received.
  std::vector<ReportSeen> Reports(const std::filesystem::path& servedRoot) const {
    std::vector<ReportSeen> reports = ReportsIn(exeDir_ / "data" / "launcher-reports");
    for (const ReportSeen& report : ReportsIn(servedRoot / "logs")) reports.push_back(report);
    return reports;
  }

  // True when every listed file of the build verifies against the release.
  static bool BuildVerifies(const std::filesystem::path& buildDir, const Release& release) {
    for (const FileEntry& entry : release.files)
      if (!VerifyFileDigest(buildDir / std::filesystem::path(entry.path).make_preferred(), entry, {}))
        return false;
    return true;
  }

  const std::filesystem::path exeDir_;
  std::vector<Progress> progress_;
};

}  // namespace KestovaLauncher
