#include "support/failing_renames.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <future>
#include <thread>
#include <vector>

namespace KestovaLauncher {

namespace {

#if defined(__x86_64__)
constexpr unsigned OwnArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned OwnArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned OwnArchitecture = 0;
#endif

// Every call that renames, whichever the C library uses.
const std::vector<unsigned> RenameCalls = {
#ifdef SYS_rename
    SYS_rename,
#endif
    SYS_renameat,
    SYS_renameat2,
};

// The filter hands every rename of the calling thread to the listener it returns, and lets
// everything else through. The thread keeps the filter until it ends.
int ListenToOwnRenames() {
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, OwnArchitecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  const auto calls = static_cast<unsigned char>(RenameCalls.size());
  for (unsigned char i = 0; i < calls; ++i)
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RenameCalls[i],
                               static_cast<unsigned char>(calls - i), 0));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};

  if (OwnArchitecture == 0) return -ENOSYS;
  // Without root's privileges a filter needs this; it holds for this thread only.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -errno;
  const long listener =
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
  return listener < 0 ? -errno : static_cast<int>(listener);
}

}  // namespace

bool FailingRenames::Run(const std::function<void()>& action) {
  std::promise<int> listening;
  std::atomic<bool> done{false};
  std::exception_ptr failure;
  std::thread actor([&] {
    const int listener = ListenToOwnRenames();
    listening.set_value(listener);
    if (listener >= 0) {
      try {
        action();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    done = true;
  });
  const int listener = listening.get_future().get();
  if (listener < 0) {
    actor.join();
    unavailable_ = -listener;
    return false;
  }

  // Each rename of the actor waits in the kernel until it is answered here.
  int seen = 0;
  while (!done) {
    pollfd wanted{listener, POLLIN, 0};
    if (::poll(&wanted, 1, 50) <= 0 || !(wanted.revents & POLLIN)) continue;
    seccomp_notif call{};
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) continue;
    seccomp_notif_resp answer{};
    answer.id = call.id;
    if (++seen > passing_) {
      answer.error = -error_;
      ++refused_;
    } else {
      answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    }
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
  }
  actor.join();
  ::close(listener);
  if (failure) std::rethrow_exception(failure);
  return true;
}

}  // namespace KestovaLauncher
