// VerifyFileDigest against `openssl dgst -sha256` over the same 1 GiB file, both reading from
// the page cache; the best of several rounds each. Prints the speed ratio (ours / OpenSSL's; 1.0 is
// parity) and how much the peak resident size grew while hashing.
//
//   digest_bench [directory] [rounds]

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "release/digest.h"
#include "release/path_rule.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace KestovaLauncher;

namespace {

constexpr std::uint64_t FileBytes = 1ull << 30;

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void WriteTestFile(const fs::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::uint64_t written = 0; written < FileBytes; written += block.size() * 8) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

// Runs openssl and returns the hex digest it printed, or an empty string.
std::string OpensslDigest(const fs::path& file) {
  const std::string command = "openssl dgst -sha256 -r '" + file.string() + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  return read ? std::string(line, 64) : std::string();
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path file = dir / "kestova-digest-bench.bin";
  std::printf("writing %llu bytes to %s\n", static_cast<unsigned long long>(FileBytes), file.c_str());
  WriteTestFile(file);

  const std::string hex = OpensslDigest(file);  // also warms the page cache
  if (hex.size() != 64) {
    std::fprintf(stderr, "openssl dgst failed\n");
    return 1;
  }
  FileEntry entry;
  entry.bytes = FileBytes;
  entry.sha256 = HexDecode32(hex);

  // One small run first, so the peak below shows the hashing and not OpenSSL's one-time set-up.
  const fs::path small = dir / "kestova-digest-bench.small";
  std::ofstream(small) << 'x';
  VerifyFileDigest(small, entry, {});
  fs::remove(small);

  double best_openssl = 1e9, best_ours = 1e9;
  const long peak_before = PeakResidentKiB();
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    const bool verified = VerifyFileDigest(file, entry, {});
    best_ours = std::min(best_ours, Seconds(Clock::now() - start));
    std::printf("  round %d: peak resident %ld KiB\n", round, PeakResidentKiB());
    if (!verified) {
      std::fprintf(stderr, "VerifyFileDigest refused the file in round %d\n", round);
      return 1;
    }
  }
  const long peak_after = PeakResidentKiB();
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    const bool ok = OpensslDigest(file) == hex;
    best_openssl = std::min(best_openssl, Seconds(Clock::now() - start));
    if (!ok) {
      std::fprintf(stderr, "openssl gave another digest in round %d\n", round);
      return 1;
    }
  }
  fs::remove(file);

  const double gib = static_cast<double>(FileBytes) / (1 << 30);
  std::printf("openssl dgst -sha256: %.3f s (%.2f GiB/s)\n", best_openssl, gib / best_openssl);
  std::printf("VerifyFileDigest:     %.3f s (%.2f GiB/s)\n", best_ours, gib / best_ours);
  std::printf("speed ratio (VerifyFileDigest / openssl): %.3f (target >= 0.95)\n", best_openssl / best_ours);
  std::printf("peak resident growth while hashing: %ld KiB\n", peak_after - peak_before);
  return 0;
}
