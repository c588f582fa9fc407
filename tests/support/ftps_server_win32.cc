#include "support/ftps_server_process.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace KestovaLauncher {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Wine runs a Linux program that is named by its path on the Z: drive, the Unix root.
constexpr wchar_t Python[] = L"Z:\\usr\\bin\\python3";

// Wine hands a Linux child neither pipes nor a process handle that waits for it. So the
// fixture listens on 127.0.0.1, the server connects back with the token of this start, reports
// its port there, and ends when that connection closes; the wine server closes it too when a
// test dies.
class Win32ServerProcess final : public FtpsServerProcess {
 public:
  Win32ServerProcess(const fs::path& work, const std::vector<std::string>& options) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("test server: no Winsock");
    winsock_ = true;
    try {
      Start(work, options);
    } catch (...) {
      Close();
      throw;
    }
  }
  ~Win32ServerProcess() override { Close(); }

  std::string FirstLine() override {
    const auto deadline = Clock::now() + FtpsServerStartTimeout;
    if (!WaitReadable(listener_, deadline)) return {};
    connection_ = ::accept(listener_, nullptr, nullptr);
    ::closesocket(listener_);
    listener_ = INVALID_SOCKET;
    if (connection_ == INVALID_SOCKET) return {};
    std::string lines;
    // The token line first: a connection from anyone else reports nothing.
    while (std::count(lines.begin(), lines.end(), '\n') < 2) {
      if (!WaitReadable(connection_, deadline)) return {};
      char buffer[256];
      const int n = ::recv(connection_, buffer, sizeof buffer, 0);
      if (n <= 0) return {};
      lines.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t first = lines.find('\n');
    if (lines.substr(0, first) != token_) return {};
    return lines.substr(first + 1, lines.find('\n', first + 1) - first - 1);
  }

 private:
  void Start(const fs::path& work, const std::vector<std::string>& options) {
    listener_ = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener_ == INVALID_SOCKET ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("test server: no socket to hear it on");

    std::random_device random;
    for (int i = 0; i < 4; ++i) token_ += std::to_string(random());

    const std::string unixWork = UnixPathOf(work);
    std::vector<std::string> args = {"-I", KESTOVA_FTPS_SERVER_SCRIPT, "--work", unixWork,
                                     "--parent-port", std::to_string(ntohs(address.sin_port)),
                                     "--parent-token", token_, "--log", unixWork + "/server.log"};
    args.insert(args.end(), options.begin(), options.end());
    std::wstring commandLine = Quoted(Python);
    for (const std::string& arg : args) commandLine += L' ' + Quoted(Wide(arg));

    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE log = ::CreateFileW((work / "server.log").c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Wine gives a Linux child the Unix files behind the input and output handles (the error
    // handle only at times, hence --log); without them it would hold the test's own, and
    // whoever waits for the test's output would wait for the server too.
    const HANDLE input = ::CreateFileW((work / "server.log").c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) {
      for (const HANDLE handle : {log, input})
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
      throw std::runtime_error("test server: no log file");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &process);
    ::CloseHandle(input);
    ::CloseHandle(log);
    if (!started) throw std::runtime_error("test server: could not start Z:\\usr\\bin\\python3");
    // Its handle says nothing about the Linux process, so it is not kept.
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }

  // Tells the server to end and waits until it has closed its end, which it does only once
  // it no longer listens.
  void Close() noexcept {
    if (connection_ != INVALID_SOCKET) {
      ::shutdown(connection_, SD_SEND);
      const auto deadline = Clock::now() + FtpsServerStopTimeout;
      char buffer[256];
      while (WaitReadable(connection_, deadline) && ::recv(connection_, buffer, sizeof buffer, 0) > 0) {
      }
      ::closesocket(connection_);
      connection_ = INVALID_SOCKET;
    }
    if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
    listener_ = INVALID_SOCKET;
    if (winsock_) ::WSACleanup();
    winsock_ = false;
  }

  static bool WaitReadable(SOCKET socket, Clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      WSAPOLLFD wanted{socket, POLLRDNORM, 0};
      const int ready = ::WSAPoll(&wanted, 1, static_cast<INT>(left.count()));
      if (ready != 0) return ready > 0;
    }
  }

  static std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
  }

  // One argument as the command-line parser of the C runtime (and Wine's, for a Linux child)
  // splits it back out: quoted, with each quote and the backslashes before it escaped.
  static std::wstring Quoted(const std::wstring& arg) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L'"';
  }

  // The Linux server needs the Unix path of the work directory; Wine's own export names it.
  static std::string UnixPathOf(const fs::path& path) {
    using UnixFileName = char*(__cdecl*)(const wchar_t*);
    const FARPROC export_ = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (export_ == nullptr) throw std::runtime_error("test server: runs under Wine only");
    const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(export_));
    char* name = unixFileName(fs::absolute(path).c_str());
    if (name == nullptr) throw std::runtime_error("test server: no Unix path for " + path.string());
    std::string unixPath(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return unixPath;
  }

  bool winsock_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET connection_ = INVALID_SOCKET;
  std::string token_;
};

}  // namespace

std::unique_ptr<FtpsServerProcess> StartFtpsServerProcess(const fs::path& work,
                                                          const std::vector<std::string>& options) {
  return std::make_unique<Win32ServerProcess>(work, options);
}

}  // namespace KestovaLauncher
