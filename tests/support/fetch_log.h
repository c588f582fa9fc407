#pragma once

// What an FTPS test server was asked to send, as server paths.

#include <string>
#include <vector>

#include "support/ftps_server.h"

namespace KestovaLauncher {

// The server paths of every RETR, in order. libcurl logs in afresh for each transfer, walks
// down from the login directory with one CWD per level, then fetches the file by its name.
inline std::vector<std::string> FetchedPaths(const std::vector<std::string>& commands) {
  std::vector<std::string> paths;
  std::string cwd;
  for (const std::string& line : commands) {
    if (line.starts_with("USER ")) {
      cwd.clear();
    } else if (line.starts_with("CWD ")) {
      const std::string dir = line.substr(4);
      cwd = dir.starts_with("/") ? dir.substr(1) + "/" : cwd + dir + "/";
      if (cwd == "/") cwd.clear();
    } else if (line.starts_with("RETR ")) {
      const std::string name = line.substr(5);
      paths.push_back(name.starts_with("/") ? name.substr(1) : cwd + name);
    }
  }
  return paths;
}

inline std::vector<std::string> FetchedPaths(const FtpsTestServer& server) {
  return FetchedPaths(server.ReceivedCommands());
}

}  // namespace KestovaLauncher
