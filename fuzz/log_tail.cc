// The game's log tail as a report quotes it: no line that holds a redaction word survives,
// and what is left is the tail's own whole lines, in order, as written.
//
// The first input byte shapes the log: with its low bit set, filler is put in front of the
// rest so that the log lands near the read limit, from just under it to just over it, and
// the cut through the first line read is explored without inputs of 32 KiB.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/report.h"
#include "fuzz_check.h"
#include "scratch_dir.h"

namespace KestovaLauncher::Fuzz {
namespace {

bool HoldsWord(std::string_view line) {
  std::string lower(line);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return std::any_of(LogRedactionWords.begin(), LogRedactionWords.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// The leading `bytes` of one of four fillers, each made once.
std::string_view Filler(unsigned shape, std::size_t bytes) {
  static const std::array<std::string, 4> fillers = [] {
    const std::array<std::string_view, 4> patterns = {
        "x", "a line of the game's log\n", "Password: hunter2\n", "\r\n"};
    std::array<std::string, 4> made;
    for (std::size_t i = 0; i < patterns.size(); ++i)
      while (made[i].size() < LogTailBytes + 64) made[i] += patterns[i];
    return made;
  }();
  return std::string_view(fillers[(shape >> 1) & 3]).substr(0, bytes);
}

std::string OracleTail(std::string_view log) {
  std::string_view tail = log.substr(log.size() - std::min(log.size(), LogTailBytes));
  if (log.size() > LogTailBytes) {
    const std::size_t cut = tail.find('\n');
    tail = cut == std::string_view::npos ? std::string_view() : tail.substr(cut + 1);
  }
  std::string kept;
  while (!tail.empty()) {
    const std::size_t end = tail.find('\n');
    const std::string_view line = tail.substr(0, end);
    if (!HoldsWord(line)) kept.append(line).append("\n");
    tail = end == std::string_view::npos ? std::string_view() : tail.substr(end + 1);
  }
  return kept;
}

}  // namespace
}  // namespace KestovaLauncher::Fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace KestovaLauncher;
  using namespace KestovaLauncher::Fuzz;
  if (size == 0) return 0;
  const unsigned shape = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string log;
  if (shape & 1) {
    // From two bytes under the limit to 29 over it.
    const std::size_t target = LogTailBytes - 2 + (shape >> 3);
    log = Filler(shape, target > rest.size() ? target - rest.size() : 0);
  }
  log += rest;

  const std::filesystem::path path = ScratchDir() / "session.log";
  WriteScratchFile(path, log);
  const std::string tail = ReadRedactedLogTail(path);

  Check(tail == OracleTail(log), "the tail is the log's last whole lines without redacted ones");
  // Stated on its own, as a report reader would see it.
  std::string_view lines = tail;
  Check(lines.empty() || lines.back() == '\n', "every kept line ends with a line feed");
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    Check(!HoldsWord(lines.substr(0, end)), "no kept line holds a redaction word");
    lines.remove_prefix(end + 1);
  }
  Check(tail.size() <= std::min(log.size(), LogTailBytes) + 1, "the tail is no longer than what was read");
  return 0;
}
