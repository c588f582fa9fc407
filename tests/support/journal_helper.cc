// A launcher run cut short: starts the session journal in the directory given, tells the
// parent on standard output, then waits to be killed. With "finish" it ends in order instead.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "diagnostics/journal.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  KestovaLauncher::JournalStart(argv[1]);
  if (std::strcmp(argv[2], "finish") == 0) {
    KestovaLauncher::JournalFinish(argv[1]);
    return 0;
  }
  std::fputs("journal started\n", stdout);
  std::fflush(stdout);
  // Bounded, so a parent that dies before killing it leaves no process behind for long.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 3;
}
