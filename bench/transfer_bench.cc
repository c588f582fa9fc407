// DownloadFile against the curl command line (--ssl-reqd --cacert) fetching the same 512 MiB
// file from the same FTPS test server on 127.0.0.1, rounds interleaved, the best of each.
// Prints the speed ratio (curl's time / ours; 1.0 is parity), once against curl alone and once
// against curl followed by `openssl dgst -sha256` of what it fetched, which is the same work
// as DownloadFile's transfer and verification. Also prints how much the peak resident size
// grew for a 16 MiB and for the 512 MiB download, which should be the same.
//
// Then the time per file of a release of many small files, against the pyftpdlib and the vsftpd
// peer side by side: DownloadFile, and the same steps with the transfer run by curl_easy_perform,
// as Download did before PerformTransfer. File by file, the two take turns.
//
// Last, the context switches of the calling thread (getrusage) while a peer greets and then
// never answers, per second of waiting, for DownloadFile and for curl_easy_perform: what a
// slow or silent server costs a laptop that should be idle meanwhile.
//
//   transfer_bench [rounds]

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "noise_file.h"
#include "release/digest.h"
#include "release/file_util.h"
#include "release/openssl_handles.h"
#include "release/path_rule.h"
#include "support/ftps_server.h"
#include "support/test_settings.h"
#include "transfer/transfer_client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace KestovaLauncher;

namespace {

constexpr std::uint64_t LargeBytes = 512ull << 20;
constexpr std::uint64_t SmallBytes = 16ull << 20;
constexpr int ManyFiles = 200;
constexpr std::uint64_t ManyFileBytes = 4096;

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double TimeDownloadFile(const fs::path& exeDir, const std::string& serverPath, const FileEntry& entry,
                        const fs::path& dest) {
  fs::remove(dest);
  const auto start = Clock::now();
  TransferClient(exeDir).DownloadFile(serverPath, entry, dest, {}, {});
  return Seconds(Clock::now() - start);
}

// The same fetch by the curl program, and optionally its digest by the openssl program; a
// negative time when either failed or gave the wrong result.
double TimeCurl(const FtpsTestServer& server, const std::string& serverPath, const FileEntry& entry,
                const fs::path& dest, bool digest) {
  fs::remove(dest);
  const std::string fetch = "curl -sS --ssl-reqd --cacert '" + server.CaFile().string() + "' -u '" +
                            server.Options().user + ":" + server.Options().password + "' -o '" +
                            dest.string() + "' '" + server.BaseUrl() + serverPath + "'";
  const std::string check = "openssl dgst -sha256 -r '" + dest.string() + "' | grep -q '^" + HexEncode(entry.sha256) + " '";
  const auto start = Clock::now();
  const bool ok = std::system(fetch.c_str()) == 0 && (!digest || std::system(check.c_str()) == 0);
  const double seconds = Seconds(Clock::now() - start);
  return ok && fs::file_size(dest) == entry.bytes ? seconds : -1;
}

// DownloadFile's steps with Download's handle and options, the transfer run by
// curl_easy_perform itself.
void DownloadFileWithEasyPerform(const TransferClient& client, const std::string& serverPath,
                                 const FileEntry& entry, const fs::path& dest,
                                 std::stop_token stop = {}) {
  fs::path staging = dest;
  staging += ".part";
  RemoveEntry(staging);
  std::ofstream stream(staging, std::ios::binary | std::ios::trunc);
  DownloadRequest request{entry.bytes, nullptr, &stream, stop, {}, 0};
  const CurlHandle handle = client.OpenHandle(serverPath);
  CURL* const curl = handle.get();
  SetOption(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.remaining));
  SetOption(curl, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(&WriteDownloadData));
  SetOption(curl, CURLOPT_WRITEDATA, &request);
  SetOption(curl, CURLOPT_NOPROGRESS, 0L);
  SetOption(curl, CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(&CheckDownloadStop));
  SetOption(curl, CURLOPT_XFERINFODATA, &request);
  const CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK) throw std::runtime_error(entry.path + ": " + curl_easy_strerror(result));
  stream.close();
  if (stream.fail() || !VerifyFileDigest(staging, entry, {}))
    throw std::runtime_error(entry.path + ": downloaded file did not match its signed checksum.");
  RenameEntry(staging, dest);
}

struct PerFile {
  double easyPerform = 0;
  double downloadFile = 0;
};

PerFile TimeManyFiles(FtpsPeer peer) {
  const FtpsTestServer server({.peer = peer});
  const fs::path exeDir = server.Root().parent_path() / "launcher";
  fs::create_directories(exeDir);
  // The vsftpd peer knows anonymous logins only.
  if (peer == FtpsPeer::Vsftpd)
    std::ofstream(exeDir / "launcher-account.txt") << "anonymous\nguest-password\n";
  std::vector<FileEntry> files;
  for (int i = 0; i < ManyFiles; ++i) {
    const std::string path = "many/" + std::to_string(i) + ".bin";
    files.push_back(WriteNoiseFile(server.Root() / path, path, ManyFileBytes, i + 1));
  }
  const TransferClient client(exeDir);
  const fs::path dest = exeDir / "file.bin";
  PerFile total;
  for (const FileEntry& file : files) {
    auto start = Clock::now();
    DownloadFileWithEasyPerform(client, file.path, file, dest);
    total.easyPerform += Seconds(Clock::now() - start);
    start = Clock::now();
    client.DownloadFile(file.path, file, dest, {}, {});
    total.downloadFile += Seconds(Clock::now() - start);
  }
  return {total.easyPerform / ManyFiles, total.downloadFile / ManyFiles};
}

// A peer on 127.0.0.1 that sends an FTP greeting on every connection and then reads nothing
// and answers nothing, until it is destroyed.
class SilentPeer {
 public:
  SilentPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("the silent peer could not listen");
    baseUrl_ = "ftp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    acceptor_ = std::thread([this] {
      for (int connection; (connection = ::accept(listener_, nullptr, nullptr)) >= 0;) {
        static constexpr char Greeting[] = "220 ready\r\n";
        if (::send(connection, Greeting, sizeof Greeting - 1, MSG_NOSIGNAL) < 0) ::close(connection);
        else connections_.push_back(connection);
      }
    });
  }
  ~SilentPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    for (const int connection : connections_) ::close(connection);
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  const std::string& BaseUrl() const { return baseUrl_; }

 private:
  int listener_ = -1;
  std::string baseUrl_;
  std::vector<int> connections_;
  std::thread acceptor_;
};

struct Waiting {
  double seconds = 0;
  long switches = 0;
};

// Runs `download` against a silent peer, stopped after `wait` (shorter than the connection
// phase's time-out), and counts the context switches of this thread meanwhile.
template <typename Download>
Waiting CountSwitchesWhileSilent(std::chrono::milliseconds wait, Download&& download) {
  const SilentPeer peer;
  BuildSettings& settings = TestSettings();
  const BuildSettings saved = settings;
  settings.serverBaseUrl = peer.BaseUrl();
  std::stop_source stop;
  const std::jthread stopper([&] {
    std::this_thread::sleep_for(wait);
    stop.request_stop();
  });
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  const auto start = Clock::now();
  try {
    download(stop.get_token());
  } catch (const std::exception&) {
    // The stop aborts the transfer; that is the end of the wait.
  }
  const double seconds = Seconds(Clock::now() - start);
  getrusage(RUSAGE_THREAD, &after);
  settings = saved;
  return {seconds, (after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw)};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  {
    const FtpsTestServer server;
    const fs::path exeDir = server.Root().parent_path() / "launcher";
    fs::create_directories(exeDir);
    const fs::path dest = exeDir / "download.bin";

    std::printf("writing %llu bytes to the served tree\n", static_cast<unsigned long long>(LargeBytes));
    const FileEntry large = WriteNoiseFile(server.Root() / "large.bin", "game/large.bin", LargeBytes, LargeBytes);
    const FileEntry small = WriteNoiseFile(server.Root() / "small.bin", "game/small.bin", SmallBytes, SmallBytes);
    const FileEntry tiny = WriteNoiseFile(server.Root() / "tiny.bin", "game/tiny.bin", 4096, 4096);

    // One tiny download first, so the peaks below show the transfer and not libcurl's and
    // OpenSSL's one-time set-up.
    TimeDownloadFile(exeDir, "tiny.bin", tiny, dest);
    const long peakStart = PeakResidentKiB();
    TimeDownloadFile(exeDir, "small.bin", small, dest);
    const long peakSmall = PeakResidentKiB();

    double bestOurs = 1e9, bestCurl = 1e9, bestCurlDigest = 1e9;
    for (int round = 0; round < rounds; ++round) {
      const double ours = TimeDownloadFile(exeDir, "large.bin", large, dest);
      const double curl = TimeCurl(server, "large.bin", large, dest, false);
      const double curlDigest = TimeCurl(server, "large.bin", large, dest, true);
      std::printf("  round %d: DownloadFile %.3f s, curl %.3f s, curl + dgst %.3f s, peak resident %ld KiB\n",
                  round, ours, curl, curlDigest, PeakResidentKiB());
      if (curl < 0 || curlDigest < 0) {
        std::fprintf(stderr, "the curl or openssl command failed in round %d\n", round);
        return 1;
      }
      bestOurs = std::min(bestOurs, ours);
      bestCurl = std::min(bestCurl, curl);
      bestCurlDigest = std::min(bestCurlDigest, curlDigest);
    }
    const long peakLarge = PeakResidentKiB();

    const double mib = static_cast<double>(LargeBytes) / (1 << 20);
    std::printf("curl command line:         %.3f s (%.0f MiB/s)\n", bestCurl, mib / bestCurl);
    std::printf("curl, then openssl dgst:   %.3f s (%.0f MiB/s)\n", bestCurlDigest, mib / bestCurlDigest);
    std::printf("DownloadFile:              %.3f s (%.0f MiB/s), verification included\n", bestOurs, mib / bestOurs);
    std::printf("speed ratio (curl / DownloadFile): %.3f (target >= 0.95)\n", bestCurl / bestOurs);
    std::printf("speed ratio (curl + dgst / DownloadFile): %.3f\n", bestCurlDigest / bestOurs);
    std::printf("peak resident growth: %ld KiB for 16 MiB, %ld KiB more for 512 MiB\n", peakSmall - peakStart,
                peakLarge - peakSmall);
  }
  {
    std::printf("%d files of %llu bytes, one handle each; time per file:\n", ManyFiles,
                static_cast<unsigned long long>(ManyFileBytes));
    std::printf("  peer        curl_easy_perform  DownloadFile  ratio (curl_easy_perform / DownloadFile)\n");
    const std::pair<FtpsPeer, const char*> peers[] = {{FtpsPeer::Pyftpdlib, "pyftpdlib"},
                                                       {FtpsPeer::Vsftpd, "vsftpd"}};
    double downloadFile[2] = {};
    for (std::size_t i = 0; i < 2; ++i) {
      const PerFile perFile = TimeManyFiles(peers[i].first);
      std::printf("  %-10s  %.4f s           %.4f s      %.2f\n", peers[i].second, perFile.easyPerform,
                  perFile.downloadFile, perFile.easyPerform / perFile.downloadFile);
      downloadFile[i] = perFile.downloadFile;
    }
    std::printf("DownloadFile per file, vsftpd / pyftpdlib: %.2f (target <= 1.5)\n",
                downloadFile[1] / downloadFile[0]);
  }
  {
    using namespace std::chrono_literals;
    const fs::path exeDir = fs::temp_directory_path() / ("kestova-silent-" + std::to_string(::getpid()));
    fs::create_directories(exeDir);
    const FileEntry entry{"game/file.bin", {}, 4096, ""};
    const fs::path dest = exeDir / "file.bin";
    std::printf("a peer that greets and never answers, 5 s of waiting; context switches of the waiting thread:\n");
    const Waiting easyPerform = CountSwitchesWhileSilent(5s, [&](std::stop_token stop) {
      DownloadFileWithEasyPerform(TransferClient(exeDir), "file.bin", entry, dest, stop);
    });
    const Waiting downloadFile = CountSwitchesWhileSilent(5s, [&](std::stop_token stop) {
      TransferClient(exeDir).DownloadFile("file.bin", entry, dest, stop, {});
    });
    for (const auto& [name, waiting] : {std::pair{"curl_easy_perform", easyPerform},
                                        std::pair{"DownloadFile", downloadFile}}) {
      std::printf("  %-18s %5ld in %.2f s: %.1f per second\n", name, waiting.switches, waiting.seconds,
                  static_cast<double>(waiting.switches) / waiting.seconds);
    }
    fs::remove_all(exeDir);
  }
  curl_global_cleanup();
  return 0;
}
