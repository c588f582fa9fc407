/*
 * Passes the process arguments and LauncherMain to RunLauncherApp, whose return value becomes the
 * exit code.
 */
#include "app/launcher_main.h"
#include "platform/platform.h"

int main(int argc, char* argv[]) {
  return KestovaLauncher::RunLauncherApp(argc, argv, KestovaLauncher::LauncherMain);
}
