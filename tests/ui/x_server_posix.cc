/*
 * Starts an Xvfb server, finds its windows by title, reads their pixels and sends them keys and
 * close requests. The constructor learns the display number through a pipe, opens one Xlib
 * connection to it and sets DISPLAY, so programs started afterwards reach the same server.
 * Queries, captures and close requests use that connection, while key presses run xdotool as a
 * child process. Stop closes the connection, ends the server and puts DISPLAY back; a non-null
 * display_ marks that there is something to undo.
 */
#include "x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "ui/screens.h"

extern char** environ;

namespace KestovaLauncher {

namespace {

Display* Connection(void* display) { return static_cast<Display*>(display); }

// Windows come and go while the tests look at them; a request about one that has gone fails,
// and that failure is an answer, not a reason for Xlib's default handler to end the process.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// argv points into the strings of args, which outlive the call. Passing environ gives the child
// the DISPLAY value current at the time of the spawn.
pid_t Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("Could not start " + args[0] + ".");
  return pid;
}

// Gives the exit code, or -1 when a signal ended the child, so a caller that tests for 0 treats
// both as failure.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TitleOf(Display* display, Window window) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length counts 32-bit units, so at most 4096 bytes of title are read. A window without the
  // property, or one that has gone, yields an empty title.
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success && data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

}  // namespace

XServer::XServer() {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("Could not make a pipe for Xvfb.");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  try {
    // -terminate: the server ends with its last client, so a test that dies leaves none behind.
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(pipeEnds[1]), "-nolisten", "tcp", "-terminate",
                  "-screen", "0", "1024x600x24"},
                 &actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or the read below would never see the end of
  // the pipe if Xvfb exits without a number.
  close(pipeEnds[1]);
  // Xvfb writes the display number and a line feed once it accepts connections.
  std::string number;
  char c = 0;
  while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipeEnds[0]);
  const std::string name = ":" + number;
  XSetErrorHandler(IgnoreError);
  if (!number.empty()) display_ = XOpenDisplay(name.c_str());
  // An empty number or a refused connection ends here, before DISPLAY is touched, so only the
  // child has to be cleaned up.
  if (!display_) {
    kill(pid_, SIGTERM);
    WaitFor(pid_);
    throw std::runtime_error("Xvfb did not start.");
  }
  if (const char* old = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    savedDisplay_ = old;
  }
  setenv("DISPLAY", name.c_str(), 1);

  // Without xdotool every key press would fail later.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  // Stays -1 when the spawn itself throws, so a missing xdotool and a failing one take the same
  // path below.
  int version = -1;
  try {
    version = WaitFor(Spawn({"xdotool", "version"}, &quiet));
  } catch (...) {
  }
  posix_spawn_file_actions_destroy(&quiet);
  if (version != 0) {
    // A constructor that throws gets no destructor call, so the server and DISPLAY are undone
    // here.
    Stop();
    throw std::runtime_error("xdotool does not run.");
  }
}

XServer::~XServer() { Stop(); }

void XServer::Stop() {
  if (!display_) return;
  XCloseDisplay(Connection(display_));
  display_ = nullptr;
  kill(pid_, SIGTERM);
  WaitFor(pid_);
  if (hadDisplay_)
    setenv("DISPLAY", savedDisplay_.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

unsigned long XServer::FindWindow(const std::string& title) {
  Display* display = Connection(display_);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  unsigned long found = 0;
  // Only direct children of the root window are compared; the first exact match in stacking order,
  // bottom first, wins.
  if (XQueryTree(display, XDefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i)
      if (TitleOf(display, children[i]) == title) found = children[i];
    if (children) XFree(children);
  }
  return found;
}

bool XServer::IsShown(unsigned long window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(Connection(display_), window, &attributes) &&
         attributes.map_state == IsViewable;
}

SurfaceHandle XServer::Capture(unsigned long window) {
  Display* display = Connection(display_);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return {};
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), XAllPlanes(), ZPixmap);
  if (!image) return {};
  SurfaceHandle surface(SDL_CreateSurface(attributes.width, attributes.height, SDL_PIXELFORMAT_RGBA32));
  // Moves a channel down to bit 0: with mask 0xFF0000 the shift is 16 and the mask becomes 0xFF,
  // so pixel 0x123456 gives 0x12.
  auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<Uint8>((pixel >> shift) & mask);
  };
  for (int y = 0; surface && y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      SDL_WriteSurfacePixel(surface.get(), x, y, channel(pixel, image->red_mask),
                            channel(pixel, image->green_mask), channel(pixel, image->blue_mask), 255);
    }
  XDestroyImage(image);
  return surface;
}

void XServer::Key(unsigned long window, const std::string& keysym) {
  // One xdotool run does both steps: --sync holds the key press back until the window has the
  // focus.
  const int code = WaitFor(Spawn({"xdotool", "windowfocus", "--sync", std::to_string(window), "key", keysym}, nullptr));
  if (code != 0) throw std::runtime_error("xdotool could not press " + keysym + ".");
}

void XServer::Close(unsigned long window) {
  Display* display = Connection(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  // No reply is awaited, so the request could otherwise sit in Xlib's output buffer.
  XFlush(display);
}

}  // namespace KestovaLauncher
