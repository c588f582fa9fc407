#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "transfer/transfer_client.h"

namespace KestovaLauncher {
namespace {

constexpr std::string_view Redacted = "[redacted]";

// Replaces the password in place; the search goes on behind each replacement, so it never
// looks into an inserted "[redacted]" and ends even when the password is part of that word.
void RedactPassword(std::string& content, const std::string& password) {
  if (password.empty()) return;
  std::size_t position = 0;
  while (content.size() - position >= password.size()) {
    const std::size_t found = content.find(password, position);
    if (found == std::string::npos) return;
    content.replace(found, password.size(), Redacted);
    position = found + Redacted.size();
  }
}

}  // namespace

std::size_t ReadUploadData(char* buffer, std::size_t size, std::size_t count, void* context) noexcept {
  auto& source = *static_cast<UploadSource*>(context);
  const std::size_t n = std::min(size * count, source.remaining);
  if (n == 0) return 0;
  std::memcpy(buffer, source.data, n);
  source.data += n;
  source.remaining -= n;
  return n;
}

void TransferClient::UploadReport(std::string_view name, std::string content, long timeoutMs) const {
  const CurlHandle handle = OpenHandle("logs/" + std::string(name));
  CURL* const curl = handle.get();

  RedactPassword(content, account_.password);
  UploadSource source{content.data(), content.size()};

  SetOption(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  SetOption(curl, CURLOPT_UPLOAD, 1L);
  SetOption(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(content.size()));
  SetOption(curl, CURLOPT_READDATA, &source);
  SetOption(curl, CURLOPT_READFUNCTION, static_cast<curl_read_callback>(&ReadUploadData));

  // The caller keeps its report for a later pass; libcurl's detail would add nothing it acts on.
  if (PerformTransfer(curl) != CURLE_OK) throw std::runtime_error("Launcher report upload deferred.");
}

}  // namespace KestovaLauncher
