#include "transfer/transfer_client.h"

#include <array>
#include <fstream>
#include <stdexcept>

#include "platform/platform.h"
#include "release/build_settings.h"
#include "release/digest.h"
#include "release/file_util.h"
#include "release/path_rule.h"

namespace KestovaLauncher {

namespace fs = std::filesystem;

void RequireOptionSet(CURLcode result) {
  if (result != CURLE_OK) throw std::runtime_error("Could not configure the transfer.");
}

void SetOption(CURL* handle, CURLoption option, long value) {
  RequireOptionSet(curl_easy_setopt(handle, option, value));
}

namespace {

// curl_easy_perform's longest wait; libcurl shortens it to its own next timer.
constexpr int WaitCapMilliseconds = 1000;

struct CurlMultiCleanup {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};

// The handle leaves the multi handle before that is cleaned up, on every path.
class AddedHandle {
 public:
  AddedHandle(CURLM* multi, CURL* handle) : multi_(multi), handle_(handle) {}
  ~AddedHandle() { curl_multi_remove_handle(multi_, handle_); }
  AddedHandle(const AddedHandle&) = delete;
  AddedHandle& operator=(const AddedHandle&) = delete;

 private:
  CURLM* multi_;
  CURL* handle_;
};

// The connections of one transfer that are open, in the order libcurl opened them, as its
// socket callbacks tell. An attempt that failed or lost a race is closed by the time the
// control connection is established, so from then on the first is the control connection and
// a second the data connection. Closes are followed too: on Windows a wait that names a closed
// socket fails as a whole.
class Connections {
 public:
  void Opened(curl_socket_t socket) noexcept {
    if (count_ < open_.size()) open_[count_++] = socket;
  }
  void Closed(curl_socket_t socket) noexcept {
    std::size_t i = 0;
    while (i < count_ && open_[i] != socket) ++i;
    if (i == count_) return;
    for (--count_; i < count_; ++i) open_[i] = open_[i + 1];
  }
  std::size_t Count() const noexcept { return count_; }
  curl_socket_t First() const noexcept { return open_[0]; }

 private:
  // The control connection, the data connection and the attempts of a dual-stack connect.
  std::array<curl_socket_t, 4> open_{};
  std::size_t count_ = 0;
};

int NoteOpenedSocket(void* connections, curl_socket_t socket, curlsocktype purpose) noexcept {
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Connections*>(connections)->Opened(socket);
  return CURL_SOCKOPT_OK;
}

int CloseNotedSocket(void* connections, curl_socket_t socket) noexcept {
  static_cast<Connections*>(connections)->Closed(socket);
  return CloseSocket(static_cast<std::uintptr_t>(socket));
}

bool NothingMoved(CURL* handle) {
  curl_off_t received = 0, sent = 0;
  curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &received);
  curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &sent);
  return received == 0 && sent == 0;
}

bool ControlConnected(CURL* handle) {
  curl_off_t connectMicroseconds = 0;
  curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectMicroseconds);
  return connectMicroseconds > 0;
}

}  // namespace

CURLcode PerformTransfer(CURL* handle) {
  // Outlives the multi handle, whose clean-up closes the last connections through it.
  Connections connections;
  SetOption(handle, CURLOPT_SOCKOPTFUNCTION,
            static_cast<curl_sockopt_callback>(&NoteOpenedSocket));
  SetOption(handle, CURLOPT_SOCKOPTDATA, static_cast<void*>(&connections));
  SetOption(handle, CURLOPT_CLOSESOCKETFUNCTION,
            static_cast<curl_closesocket_callback>(&CloseNotedSocket));
  SetOption(handle, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(&connections));

  const std::unique_ptr<CURLM, CurlMultiCleanup> multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  const CURLMcode added = curl_multi_add_handle(multi.get(), handle);
  if (added != CURLM_OK)
    return added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
  const AddedHandle attached(multi.get(), handle);

  CURLMcode status = CURLM_OK;
  for (;;) {
    // libcurl leaves the control connection unwatched only while it sets up the data
    // connection: both are open and nothing has moved. Only then is it added. Watched twice
    // at another time, on Windows a socket keeps only the events asked for last, and the
    // completion of a connect would go unseen.
    curl_waitfd control{};
    unsigned int extra = 0;
    if (connections.Count() >= 2 && NothingMoved(handle) && ControlConnected(handle)) {
      control.fd = connections.First();
      control.events = CURL_WAIT_POLLIN;
      extra = 1;
    }
    status = curl_multi_poll(multi.get(), &control, extra, WaitCapMilliseconds, nullptr);
    int running = 0;
    if (status == CURLM_OK) status = curl_multi_perform(multi.get(), &running);
    if (status != CURLM_OK) break;
    if (running == 0) {
      int queued = 0;
      const CURLMsg* const message = curl_multi_info_read(multi.get(), &queued);
      if (message) return message->data.result;
    }
  }
  // curl_easy_perform's answer to a failing multi call.
  return status == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

std::size_t WriteDownloadData(char* data, std::size_t size, std::size_t count, void* context) noexcept {
  auto& request = *static_cast<DownloadRequest*>(context);
  // A chunk that would pass the budget is refused whole: libcurl does not enforce its maximum
  // size when the server announces none, or announces a smaller one than it sends.
  if (size != 1 || count > request.remaining) return 0;
  if (request.stop.stop_requested()) return 0;
  try {
    if (request.memory) request.memory->append(data, count);
    if (request.file) {
      request.file->write(data, static_cast<std::streamsize>(count));
      if (request.file->fail()) return 0;
    }
    request.remaining -= count;
    request.received += count;
    if (request.onProgress) request.onProgress(request.received);
  } catch (...) {
    // Nothing may unwind through libcurl; a short count aborts the transfer instead.
    return 0;
  }
  return count;
}

int CheckDownloadStop(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  return static_cast<DownloadRequest*>(context)->stop.stop_requested() ? 1 : 0;
}

TransferClient::TransferClient(const fs::path& exeDir)
    : baseUrl_(Settings().serverBaseUrl), account_(ResolveFtpsAccount(exeDir)) {}

CurlHandle TransferClient::OpenHandle(std::string_view path) const {
  Require(IsSafeRelativePath(path), "Invalid transfer path.");
  CurlHandle handle(curl_easy_init());
  Require(handle != nullptr, "Could not start the transfer client.");
  CURL* const curl = handle.get();

  // The path rule admits nothing that would need escaping in a URL.
  const std::string url = baseUrl_ + std::string(path);
  const bool local = baseUrl_.starts_with("file://");
  SetOption(curl, CURLOPT_URL, url.c_str());
  SetOption(curl, CURLOPT_PROTOCOLS_STR, local ? "file" : "ftp");
  SetOption(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  SetOption(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
  SetOption(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  SetOption(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  SetOption(curl, CURLOPT_USERNAME, account_.user.c_str());
  SetOption(curl, CURLOPT_PASSWORD, account_.password.c_str());
  SetOption(curl, CURLOPT_NOSIGNAL, 1L);
  SetOption(curl, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
  SetOption(curl, CURLOPT_LOW_SPEED_LIMIT, LowSpeedLimitBytesPerSecond);
  SetOption(curl, CURLOPT_LOW_SPEED_TIME, LowSpeedTimeSeconds);

  // Products trust the TLS back end's default store; only test builds name an authority.
  // OpenSSL has no usable default store on Windows, so there the system's is trusted.
  const std::string caFile(Settings().caFile);
  if (!caFile.empty()) {
    SetOption(curl, CURLOPT_CAINFO, caFile.c_str());
  } else if (TrustsSystemCertificateStore()) {
    SetOption(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  }
  return handle;
}

void TransferClient::Download(std::string_view path, DownloadRequest& request) const {
  const CurlHandle handle = OpenHandle(path);
  CURL* const curl = handle.get();
  SetOption(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.remaining));
  SetOption(curl, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(&WriteDownloadData));
  SetOption(curl, CURLOPT_WRITEDATA, &request);
  SetOption(curl, CURLOPT_NOPROGRESS, 0L);
  SetOption(curl, CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(&CheckDownloadStop));
  SetOption(curl, CURLOPT_XFERINFODATA, &request);

  const CURLcode result = PerformTransfer(curl);
  if (result != CURLE_OK)
    throw std::runtime_error(std::string("Release download failed. ") + curl_easy_strerror(result));
}

void TransferClient::DownloadFile(std::string_view serverPath, const FileEntry& entry,
                                  const fs::path& dest, std::stop_token stop,
                                  const DownloadProgress& onProgress) const {
  fs::path staging = dest;
  staging += ".part";

  // Never resumed: what an earlier attempt left may be anything.
  RemoveEntry(staging);

  std::ofstream stream(staging, std::ios::binary | std::ios::trunc);
  Require(!stream.fail(), "Could not open the download staging file.");

  DownloadRequest request{entry.bytes, nullptr, &stream, stop, onProgress, 0};
  try {
    Download(serverPath, request);
  } catch (const std::exception& failure) {
    // The manifest path, not the server path: a shared bundle is known to the reader by the
    // file it stands for.
    throw std::runtime_error(entry.path + ": " + failure.what());
  }

  stream.close();
  const bool verified = !stream.fail() && VerifyFileDigest(staging, entry, stop);
  Require(verified, entry.path + ": downloaded file did not match its signed checksum.");

  RenameEntry(staging, dest, WhenHeld::Wait);
}

}  // namespace KestovaLauncher
