#pragma once

#include <exception>
#include <string>

namespace KestovaLauncher {

// The text of what `action` throws, or "(no error)", so tests can compare sentences in one line.
template <typename Action>
std::string MessageOf(Action&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

}  // namespace KestovaLauncher
