#pragma once

// Runs an action on a thread whose renames the file system refuses from some point on, as a
// disk that turns read-only halfway through does: the first `passing` renames go through,
// every later one fails with `error`. Needs seccomp's user notification (Linux 5.5 or later);
// elsewhere it is never available and the tests that need it skip.

#include <functional>

namespace KestovaLauncher {

class FailingRenames {
 public:
  FailingRenames(int passing, int error) : passing_(passing), error_(error) {}

  // Runs `action` on a thread of its own and passes its failure on; false, with nothing run,
  // where the renames cannot be watched.
  bool Run(const std::function<void()>& action);
  // The errno value that made it unavailable.
  int Unavailable() const { return unavailable_; }
  // The renames refused so far.
  int Refused() const { return refused_; }

 private:
  int passing_;
  int error_;
  int unavailable_ = 0;
  int refused_ = 0;
};

}  // namespace KestovaLauncher
