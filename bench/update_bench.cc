// The update job against baselines measured in the same run:
//
//  1. no-op check of a complete installed build of 4096 files: bytes of the build read
//     (inotify) and the time of RunUpdateJob over "file://" against a bare status walk of
//     the same tree (symlink_status + file_size per file);
//  2. full install of 4096 files, 1 GiB in all, over "file://" into an empty launcher
//     directory, against `cp -r` of the served tree followed by `openssl dgst -sha256` of
//     every copied file (target: at most 1.1 times their time), with the parts of the job
//     (libcurl's file protocol alone, hashing alone) measured beside it; the install with
//     its flushes to stable storage against `cp -r`, `sync` and `openssl dgst`, a baseline
//     that reaches the disk too, and without them (the C library's flush calls made no-ops
//     in this program) against the baseline that does not;
//  3. peak memory of that install and of a 256 MiB one (target: below 40 MiB, flat);
//  4. delta update over FTPS of a build in which 10% of the bytes change: bytes fetched
//     against the changed files' bytes;
//  5. what the flushes cost over FTPS: a fresh install of 512 files, 128 MiB, with and
//     without them.
//
//   update_bench [rounds]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "noise_file.h"
#include "release/digest.h"
#include "release/openssl_handles.h"
#include "release/path_rule.h"
#include "support/fetch_log.h"
#include "support/ftps_server.h"
#include "support/open_watch.h"
#include "support/release_publisher.h"
#include "support/test_settings.h"
#include "transfer/transfer_client.h"
#include "update/steps.h"
#include "update/update_job.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace KestovaLauncher;

// The launcher's flushes go through these; this program's own definitions take the C
// library's place, so that an install can be measured without its flushes too.
namespace {
bool flushes = true;

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int fdatasync(int fd) {
  static const auto real = Real<int (*)(int)>("fdatasync");
  return flushes ? real(fd) : 0;
}

extern "C" int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  return flushes ? real(fd) : 0;
}

extern "C" int sync_file_range(int fd, __off64_t offset, __off64_t bytes, unsigned int flags) {
  static const auto real = Real<int (*)(int, __off64_t, __off64_t, unsigned int)>("sync_file_range");
  return flushes ? real(fd, offset, bytes, flags) : 0;
}

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double MiB(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

std::string FilePath(std::size_t i) { return "Data/" + std::to_string(i / 256) + "/file" + std::to_string(i) + ".pak"; }

// A release of `count` files of `bytes` each, written below `served`; file i has the content
// of seed seeds[i]. The executable is the first file.
Release WriteRelease(const fs::path& served, const std::string& commit, std::uint64_t revision, std::size_t count,
                     std::uint64_t bytes, const std::vector<std::uint64_t>& seeds) {
  Release release;
  release.revision = revision;
  release.launcherVersion = 6;
  release.commit = commit;
  release.source = "viriru/alpha/builds/" + commit.substr(0, 8);
  release.executable = FilePath(0);
  release.launcher = DescribeFile({"KestovaLauncher.exe", "launcher"});
  for (std::size_t i = 0; i < count; ++i)
    release.files.push_back(
        WriteNoiseFile(served / release.source / FilePath(i), FilePath(i), bytes, seeds[i]));
  WriteBytes(served / "viriru/alpha/windows-x86_64.json", SignedManifest(release));
  return release;
}

std::vector<std::uint64_t> Seeds(std::size_t count, std::uint64_t base) {
  std::vector<std::uint64_t> seeds(count);
  for (std::size_t i = 0; i < count; ++i) seeds[i] = base + i;
  return seeds;
}

double RunJob(const fs::path& exeDir) {
  const ProgressCallback ignore = [](Progress) {};
  const auto start = Clock::now();
  const Result result = RunUpdateJob(exeDir, {}, ignore);
  const double seconds = Seconds(Clock::now() - start);
  if (!result.error.empty()) {
    std::fprintf(stderr, "update job failed: %s\n", result.error.c_str());
    std::exit(1);
  }
  return seconds;
}

double RunShell(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "command failed: %s\n", command.c_str());
    std::exit(1);
  }
  return Seconds(Clock::now() - start);
}

long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return static_cast<bool>(clear);
}

long long ReadChars() {
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);)
    if (line.starts_with("rchar:")) return std::atoll(line.c_str() + 6);
  return -1;
}

// The peak growth in KiB of a fresh install into `exeDir` from the served tree the settings
// name, in a child process so that every build starts from the same heap.
long PeakGrowthOfInstall(const fs::path& exeDir) {
  fs::remove_all(exeDir);
  fs::create_directories(exeDir);
  int result[2];
  if (::pipe(result) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    long growth = -1;
    if (ResetPeak()) {
      const long before = StatusKiB("VmRSS:");
      RunJob(exeDir);
      growth = StatusKiB("VmHWM:") - before;
    }
    const bool sent = ::write(result[1], &growth, sizeof growth) == sizeof growth;
    ::_exit(sent ? 0 : 1);
  }
  ::close(result[1]);
  long growth = -1;
  if (::read(result[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(result[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return growth;
}

std::uint64_t TotalBytes(const Release& release) {
  std::uint64_t total = 0;
  for (const FileEntry& file : release.files) total += file.bytes;
  return total;
}

// Copies every file of the release out of `sourceDir` with libcurl's file protocol and a
// write callback into a stream, as a download does; `bufferBytes` 0 keeps libcurl's default.
double CurlFileCopy(const std::string& sourceUrl, const Release& release, const fs::path& dest, long bufferBytes) {
  fs::remove_all(dest);
  fs::create_directories(dest);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < release.files.size(); ++i) {
    std::ofstream out(dest / std::to_string(i), std::ios::binary);
    const CurlHandle handle(curl_easy_init());
    const std::string url = sourceUrl + release.files[i].path;
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_PROTOCOLS_STR, "file");
    if (bufferBytes != 0) curl_easy_setopt(handle.get(), CURLOPT_BUFFERSIZE, bufferBytes);
    DownloadRequest request{release.files[i].bytes, nullptr, &out, {}, {}, 0};
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, WriteDownloadData);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &request);
    if (curl_easy_perform(handle.get()) != CURLE_OK) std::exit(1);
  }
  return Seconds(Clock::now() - start);
}

// The same files copied with plain reads and writes of 128 KiB, no libcurl.
double PlainCopy(const fs::path& sourceDir, const Release& release, const fs::path& dest) {
  fs::remove_all(dest);
  fs::create_directories(dest);
  std::vector<char> buffer(128 * 1024);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < release.files.size(); ++i) {
    std::ifstream in(sourceDir / release.files[i].path, std::ios::binary);
    std::ofstream out(dest / std::to_string(i), std::ios::binary);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
      out.write(buffer.data(), in.gcount());
  }
  return Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const fs::path work = fs::temp_directory_path() / ("kestova-update-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const fs::path served = work / "served";
  const fs::path exeDir = work / "launcher";
  const std::string baseUrl = FileBaseUrl(served);
  TestSettings().serverBaseUrl = baseUrl;

  constexpr std::size_t Count = 4096;
  constexpr std::uint64_t Bytes = 256 * 1024;
  std::printf("writing %zu files of %llu KiB (%.0f MiB) to the served tree\n", Count,
              static_cast<unsigned long long>(Bytes / 1024), MiB(Count * Bytes));
  const Release big = WriteRelease(served, TestCommit(1), 1, Count, Bytes, Seeds(Count, 1));
  const fs::path sourceDir = served / big.source;

  // A tiny job first, so the measurements below show the install and not libcurl's and
  // OpenSSL's one-time set-up; then what one transfer costs whatever its size: 4096
  // downloads of a 1-byte file through the transfer client.
  double perTransfer = 0;
  {
    const fs::path tinyServed = work / "tiny-served";
    const Release tiny = WriteRelease(tinyServed, TestCommit(9), 1, 1, 1, Seeds(1, 99));
    const std::string tinyUrl = FileBaseUrl(tinyServed);
    TestSettings().serverBaseUrl = tinyUrl;
    fs::create_directories(work / "tiny-launcher");
    RunJob(work / "tiny-launcher");
    const TransferClient client(work / "tiny-launcher");
    const auto start = Clock::now();
    for (std::size_t i = 0; i < Count; ++i) {
      std::string memory;
      DownloadRequest request{1, &memory, nullptr, {}, {}, 0};
      client.Download(tiny.source + "/" + tiny.files[0].path, request);
    }
    perTransfer = Seconds(Clock::now() - start) / Count;
    TestSettings().serverBaseUrl = baseUrl;
  }

  // 2. Full install against cp -r and openssl dgst, rounds interleaved, the best of each; with
  // and without the job's flushes, and the baseline with and without a sync after its copy.
  const fs::path copy = work / "copy";
  double bestJob = 1e9, bestUnflushed = 1e9, bestBaseline = 1e9, bestSynced = 1e9, bestSync = 1e9;
  double bestCp = 1e9, bestCurlFile = 1e9, bestHash = 1e9;
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(exeDir);
    fs::create_directories(exeDir);
    RunShell("sync");
    flushes = false;
    const double unflushed = RunJob(exeDir);
    flushes = true;

    fs::remove_all(exeDir);
    fs::create_directories(exeDir);
    RunShell("sync");
    const double job = RunJob(exeDir);

    const std::string cpCommand = "cp -r '" + sourceDir.string() + "' '" + copy.string() + "'";
    const std::string dgstCommand =
        "find '" + copy.string() + "' -type f -print0 | xargs -0 openssl dgst -sha256 > /dev/null";
    fs::remove_all(copy);
    RunShell("sync");
    const double cp = RunShell(cpCommand);
    const double dgst = RunShell(dgstCommand);

    fs::remove_all(copy);
    RunShell("sync");
    const double syncedCp = RunShell(cpCommand);
    const double sync = RunShell("sync");
    const double syncedDgst = RunShell(dgstCommand);

    // The job's parts alone: libcurl's file protocol copying every file, and hashing them.
    fs::remove_all(copy);
    fs::create_directories(copy);
    RunShell("sync");
    const auto curlStart = Clock::now();
    const TransferClient client(exeDir);
    for (const FileEntry& file : big.files) {
      const fs::path dest = copy / ("f" + std::to_string(&file - big.files.data()));
      std::ofstream out(dest, std::ios::binary);
      DownloadRequest request{file.bytes, nullptr, &out, {}, {}, 0};
      client.Download(big.source + "/" + file.path, request);
    }
    const double curlFile = Seconds(Clock::now() - curlStart);
    const auto hashStart = Clock::now();
    const fs::path build = exeDir / "game" / big.commit;
    for (const FileEntry& file : big.files)
      if (!VerifyFileDigest(build / file.path, file, {})) return 1;
    const double hash = Seconds(Clock::now() - hashStart);
    fs::remove_all(copy);

    std::printf("  round %d: RunUpdateJob %.3f s, without flushes %.3f s; cp -r %.3f s + openssl dgst %.3f s; "
                "cp -r %.3f s + sync %.3f s + openssl dgst %.3f s; libcurl file:// alone %.3f s, hashing alone "
                "%.3f s\n",
                round, job, unflushed, cp, dgst, syncedCp, sync, syncedDgst, curlFile, hash);
    bestJob = std::min(bestJob, job);
    bestUnflushed = std::min(bestUnflushed, unflushed);
    bestBaseline = std::min(bestBaseline, cp + dgst);
    bestSynced = std::min(bestSynced, syncedCp + sync + syncedDgst);
    bestSync = std::min(bestSync, sync);
    bestCp = std::min(bestCp, cp);
    bestCurlFile = std::min(bestCurlFile, curlFile);
    bestHash = std::min(bestHash, hash);
  }

  // 1. The no-op check on the build just installed, against a bare status walk.
  const fs::path build = exeDir / "game" / big.commit;
  const long long manifestBytes = static_cast<long long>(fs::file_size(exeDir / "game" / "current.json"));
  std::size_t events = 0;
  long long readChars = 0;
  double bestNoop = 1e9, bestWalk = 1e9;
  for (int round = 0; round < rounds * 3; ++round) {
    OpenWatch watch(build);
    const long long charsBefore = ReadChars();
    const double noop = RunJob(exeDir);
    readChars = ReadChars() - charsBefore;
    events += watch.Take().size();

    const auto walkStart = Clock::now();
    std::uintmax_t sum = 0;
    for (const FileEntry& file : big.files) {
      const fs::path path = build / file.path;
      if (fs::symlink_status(path).type() == fs::file_type::regular) sum += fs::file_size(path);
    }
    const double walk = Seconds(Clock::now() - walkStart);
    if (sum != TotalBytes(big)) return 1;
    bestNoop = std::min(bestNoop, noop);
    bestWalk = std::min(bestWalk, walk);
  }
  double parse = 1e9;
  const std::string state = ReadBytes(exeDir / "game" / "current.json");
  for (int round = 0; round < 5; ++round) {
    const auto parseStart = Clock::now();
    ParseRelease(state);
    parse = std::min(parse, Seconds(Clock::now() - parseStart));
  }

  // Where the install's copying time goes: libcurl's file protocol with its default buffer
  // and with a larger one, against plain reads and writes.
  double curlDefault = 1e9, curlLarge = 1e9, plain = 1e9;
  const std::string sourceUrl = baseUrl + big.source + "/";
  for (int round = 0; round < rounds; ++round) {
    curlDefault = std::min(curlDefault, CurlFileCopy(sourceUrl, big, copy, 0));
    curlLarge = std::min(curlLarge, CurlFileCopy(sourceUrl, big, copy, 512 * 1024));
    plain = std::min(plain, PlainCopy(sourceDir, big, copy));
  }
  fs::remove_all(copy);

  // 3. Peak memory of the 1 GiB install and of a 256 MiB one.
  const long peak1G = PeakGrowthOfInstall(work / "launcher-peak");
  fs::remove_all(work / "launcher-peak");
  const fs::path servedSmall = work / "served-small";
  WriteRelease(servedSmall, TestCommit(2), 1, 1024, Bytes, Seeds(1024, 1));
  const std::string smallUrl = FileBaseUrl(servedSmall);
  TestSettings().serverBaseUrl = smallUrl;
  const long peak256M = PeakGrowthOfInstall(work / "launcher-small");
  TestSettings().serverBaseUrl = baseUrl;
  fs::remove_all(work / "launcher-small");
  fs::remove_all(servedSmall);

  // 4. Delta over FTPS: 1024 files of 64 KiB installed; the next build changes 10% of them.
  std::uint64_t fetchedBytes = 0, changedBytes = 0, deltaTotal = 0;
  std::size_t fetchedFiles = 0, changedFiles = 0;
  double deltaSeconds = 0;
  {
    const FtpsTestServer server;
    const fs::path deltaDir = work / "launcher-delta";
    constexpr std::size_t DeltaCount = 1024;
    constexpr std::uint64_t DeltaBytes = 64 * 1024;
    std::vector<std::uint64_t> seeds = Seeds(DeltaCount, 5000);
    const Release first = WriteRelease(server.Root(), TestCommit(3), 1, DeltaCount, DeltaBytes, seeds);
    fs::create_directories(deltaDir);
    RunJob(deltaDir);
    std::mt19937 pick(42);
    std::vector<std::size_t> order(DeltaCount);
    for (std::size_t i = 0; i < DeltaCount; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), pick);
    changedFiles = DeltaCount / 10;
    for (std::size_t i = 0; i < changedFiles; ++i) seeds[order[i]] += 100000;
    const Release second = WriteRelease(server.Root(), TestCommit(4), 2, DeltaCount, DeltaBytes, seeds);
    for (std::size_t i = 0; i < DeltaCount; ++i)
      if (second.files[i].sha256 != first.files[i].sha256) changedBytes += second.files[i].bytes;
    deltaTotal = TotalBytes(second);
    const std::size_t before = FetchedPaths(server).size();
    deltaSeconds = RunJob(deltaDir);
    const std::vector<std::string> fetched = FetchedPaths(server);
    for (std::size_t i = before; i < fetched.size(); ++i) {
      if (fetched[i] == ManifestServerPath) continue;
      ++fetchedFiles;
      fetchedBytes += fs::file_size(server.Root() / fetched[i]);
    }
  }

  std::printf("\nfull install of %zu files, %.0f MiB, over file://\n", Count, MiB(TotalBytes(big)));
  std::printf("  RunUpdateJob:                   %.3f s (%.0f MiB/s), of which the flushes %.3f s\n", bestJob,
              MiB(TotalBytes(big)) / bestJob, bestJob - bestUnflushed);
  std::printf("  RunUpdateJob without flushes:   %.3f s\n", bestUnflushed);
  std::printf("  cp -r, sync, then openssl dgst: %.3f s (sync alone %.3f s)\n", bestSynced, bestSync);
  std::printf("  cp -r, then openssl dgst:       %.3f s (cp -r alone %.3f s)\n", bestBaseline, bestCp);
  std::printf("  time ratio with flushes (job / cp -r, sync, openssl dgst): %.3f\n", bestJob / bestSynced);
  std::printf("  time ratio without flushes (job / cp -r, openssl dgst):    %.3f (target <= 1.1)\n",
              bestUnflushed / bestBaseline);
  std::printf("  parts: libcurl file:// copy alone %.3f s (%.2f x cp -r), hashing the build alone %.3f s\n",
              bestCurlFile, bestCurlFile / bestCp, bestHash);
  std::printf("  copying alone: libcurl file:// %.3f s with its default buffer, %.3f s with 512 KiB; plain "
              "128 KiB reads and writes %.3f s; cp -r %.3f s\n",
              curlDefault, curlLarge, plain, bestCp);
  std::printf("  one transfer's own cost (a 1-byte file): %.1f us, %.3f s for %zu files\n", perTransfer * 1e6,
              perTransfer * Count, Count);
  std::printf("\nno-op check of the installed build of %zu files\n", Count);
  std::printf("  opens and reads of the build's files: %zu (expected 0)\n", events);
  std::printf("  bytes read by the job: %lld, of which twice the manifest (%lld bytes) is current.json and the "
              "download: %lld bytes beside them\n",
              readChars, manifestBytes, readChars - 2 * manifestBytes);
  std::printf("  RunUpdateJob:      %.2f ms\n", bestNoop * 1e3);
  std::printf("  bare status walk:  %.2f ms\n", bestWalk * 1e3);
  std::printf("  time ratio (job / walk): %.2f; one ParseRelease of current.json takes %.2f ms\n", bestNoop / bestWalk,
              parse * 1e3);
  std::printf("\npeak resident growth during a fresh install\n");
  std::printf("  1 GiB build:   %ld KiB (target < 40960)\n", peak1G);
  std::printf("  256 MiB build: %ld KiB\n", peak256M);
  std::printf("\ndelta update over FTPS, %zu of 1024 files changed (%.1f%% of %.0f MiB)\n", changedFiles,
              100.0 * static_cast<double>(changedBytes) / static_cast<double>(deltaTotal), MiB(deltaTotal));
  std::printf("  files fetched: %zu, bytes fetched: %llu, bytes of the changed files: %llu (%s), %.3f s\n",
              fetchedFiles, static_cast<unsigned long long>(fetchedBytes),
              static_cast<unsigned long long>(changedBytes), fetchedBytes == changedBytes ? "equal" : "DIFFERENT",
              deltaSeconds);

  // 5. The flushes over FTPS: a fresh install with and without them, the best of each.
  double ftpsFlushed = 1e9, ftpsUnflushed = 1e9;
  constexpr std::size_t FtpsCount = 512;
  {
    const FtpsTestServer server;
    const Release release = WriteRelease(server.Root(), TestCommit(5), 1, FtpsCount, Bytes, Seeds(FtpsCount, 7000));
    const fs::path ftpsDir = work / "launcher-ftps";
    for (int round = 0; round < rounds; ++round) {
      for (const bool flushing : {true, false}) {
        fs::remove_all(ftpsDir);
        fs::create_directories(ftpsDir);
        RunShell("sync");
        flushes = flushing;
        const double seconds = RunJob(ftpsDir);
        flushes = true;
        double& best = flushing ? ftpsFlushed : ftpsUnflushed;
        best = std::min(best, seconds);
      }
    }
    fs::remove_all(ftpsDir);
  }
  std::printf("\nfresh install over FTPS (loopback), %zu files, %.0f MiB\n", FtpsCount, MiB(FtpsCount * Bytes));
  std::printf("  RunUpdateJob: %.3f s, without flushes %.3f s: the flushes cost %.3f s (%.1f%%)\n", ftpsFlushed,
              ftpsUnflushed, ftpsFlushed - ftpsUnflushed, 100.0 * (ftpsFlushed - ftpsUnflushed) / ftpsUnflushed);

  fs::remove_all(work);
  curl_global_cleanup();
  return 0;
}
