#pragma once

// What the window's runs leave in a launcher directory.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/release_publisher.h"

namespace KestovaLauncher {

inline std::filesystem::path ReportsDir(const std::filesystem::path& exeDir) {
  return exeDir / "data" / "launcher-reports";
}

// The "stage=" and "error=" values of every report in the launcher directory, as
// "stage: error", sorted.
inline std::vector<std::string> ReportsOf(const std::filesystem::path& exeDir) {
  std::vector<std::string> reports;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ReportsDir(exeDir), error)) {
    if (entry.path().extension() != ".log") continue;
    const std::string text = ReadBytes(entry.path());
    auto value = [&](const std::string& key) {
      const std::size_t start = text.find("\n" + key + "=");
      if (start == std::string::npos) return std::string("(none)");
      const std::size_t from = start + key.size() + 2;
      return text.substr(from, text.find('\n', from) - from);
    };
    reports.push_back(value("stage") + ": " + value("error"));
  }
  std::sort(reports.begin(), reports.end());
  return reports;
}

}  // namespace KestovaLauncher
