#pragma once

// A private X server for the window tests: Xvfb on a display it picks itself, the keyboard
// driven through the XTEST extension (xdotool), the window's pixels read back from the server.

#include <string>
#include <sys/types.h>

#include "frame.h"

namespace KestovaLauncher {

class XServer {
 public:
  // Starts Xvfb and points DISPLAY at it. Throws when Xvfb or xdotool cannot be run.
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // The top-level window of that title, or 0 while there is none.
  unsigned long FindWindow(const std::string& title);
  bool IsShown(unsigned long window);
  // The window's pixels, or none when it is not viewable.
  SurfaceHandle Capture(unsigned long window);
  // Presses and releases a key (an X keysym name such as "Return") in the focused window.
  void Key(unsigned long window, const std::string& keysym);
  // Asks the window to close, as a window manager's close button does.
  void Close(unsigned long window);

 private:
  void Stop();

  pid_t pid_ = -1;
  void* display_ = nullptr;
  std::string savedDisplay_;
  bool hadDisplay_ = false;
};

}  // namespace KestovaLauncher
