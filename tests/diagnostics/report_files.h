#pragma once

// Reading back what the diagnostics code left in a launcher directory.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace KestovaLauncher {

inline std::string Contents(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The names in a directory, sorted; empty when it does not exist.
inline std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::int64_t UnixSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The report with the value of its "utc_unix_seconds=" line replaced by "T", after checking
// that the value lies between the two readings taken around the write.
inline std::string WithoutClock(std::string report, std::int64_t before, std::int64_t after) {
  const std::string key = "\nutc_unix_seconds=";
  const std::size_t start = report.find(key);
  if (start == std::string::npos) {
    ADD_FAILURE() << "no clock line in:\n" << report;
    return report;
  }
  const std::size_t valueStart = start + key.size();
  const std::size_t valueEnd = report.find('\n', valueStart);
  const std::int64_t seconds = std::stoll(report.substr(valueStart, valueEnd - valueStart));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  return report.replace(valueStart, valueEnd - valueStart, "T");
}

}  // namespace KestovaLauncher
