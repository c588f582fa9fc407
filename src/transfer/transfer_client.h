#pragma once

// Every network transfer of the launcher: one libcurl easy handle per transfer, all set up
// by OpenHandle with the same TLS, account and limit options.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>

#include <curl/curl.h>

#include "release/manifest.h"
#include "transfer/account.h"

namespace KestovaLauncher {

inline constexpr long ConnectTimeoutSeconds = 15;
inline constexpr long LowSpeedLimitBytesPerSecond = 1024;
inline constexpr long LowSpeedTimeSeconds = 30;

struct CurlCleanup {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

using DownloadProgress = std::function<void(std::uint64_t received)>;

// One download, handed to both download callbacks. The targets belong to the caller.
struct DownloadRequest {
  std::uint64_t remaining = 0;
  std::string* memory = nullptr;
  std::ostream* file = nullptr;
  std::stop_token stop;
  DownloadProgress onProgress;
  std::uint64_t received = 0;
};

// Throws "Could not configure the transfer." unless the result is CURLE_OK.
void RequireOptionSet(CURLcode result);

// Every option is set through SetOption, so none goes unchecked: this form for libcurl's
// integer options,
void SetOption(CURL* handle, CURLoption option, long value);

// and this one for pointers (strings, callbacks, user data) and the 64-bit sizes of the
// _LARGE options. Where curl_off_t is `long` the integer form takes those sizes, which is the
// same call.
template <typename T>
  requires(std::is_pointer_v<T> || std::is_same_v<T, curl_off_t>)
void SetOption(CURL* handle, CURLoption option, T value) {
  RequireOptionSet(curl_easy_setopt(handle, option, value));
}

// Runs one configured handle to its end and returns its result, as curl_easy_perform does and
// through the same multi calls, waiting on the same sockets and timers and on one more.
// libcurl 7.88 watches only the data connection while that connection's TLS handshake is
// unfinished, and a server that accepts the data connection only at RETR or STOR, as vsftpd
// does, keeps it unfinished while the control connection answers TYPE and SIZE:
// curl_easy_perform read those answers only when one of its timers fired, 200 ms after a
// connection began or else after a second. No option of that libcurl changes what it watches
// (later releases watch both connections), so until the first byte moves the wait here also
// ends when the control connection has something to read. It sets the handle's socket
// callbacks (CURLOPT_SOCKOPTFUNCTION, CURLOPT_CLOSESOCKETFUNCTION) to tell the connections
// apart; a refused one fails with "Could not configure the transfer.".
CURLcode PerformTransfer(CURL* handle);

// libcurl's callbacks. They never throw and report only through their return values.
std::size_t WriteDownloadData(char* data, std::size_t size, std::size_t count, void* request) noexcept;
int CheckDownloadStop(void* request, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept;
std::size_t ReadUploadData(char* buffer, std::size_t size, std::size_t count, void* source) noexcept;

// The in-memory text of one upload; it does not own the bytes.
struct UploadSource {
  const char* data = nullptr;
  std::size_t remaining = 0;
};

class TransferClient {
 public:
  // Throws what the account choice throws.
  explicit TransferClient(const std::filesystem::path& exeDir);
  TransferClient(const TransferClient&) = delete;
  TransferClient& operator=(const TransferClient&) = delete;

  CurlHandle OpenHandle(std::string_view path) const;

  // Downloads the server path into the request's target under its byte budget.
  void Download(std::string_view path, DownloadRequest& request) const;

  // Downloads a release file to dest + ".part", verifies it against the entry and only then
  // renames it onto dest. Failures of the transfer carry the entry's path in front.
  void DownloadFile(std::string_view serverPath, const FileEntry& entry,
                    const std::filesystem::path& dest, std::stop_token stop,
                    const DownloadProgress& onProgress) const;

  // Stores the text, the account's password blanked out, as "logs/" + name within timeoutMs.
  // Every failed transfer is "Launcher report upload deferred.".
  void UploadReport(std::string_view name, std::string content, long timeoutMs) const;

 private:
  std::string baseUrl_;
  Account account_;
};

}  // namespace KestovaLauncher
