#include "support/open_gate.h"

#include <cerrno>

namespace KestovaLauncher {

// Windows has no way to hold another handle's open from user mode, short of a file-system
// filter driver.
OpenGate::OpenGate(const std::filesystem::path&, std::function<void(const std::string&, int)> onOpen)
    : onOpen_(std::move(onOpen)), error_(ENOSYS) {}

OpenGate::~OpenGate() = default;

void OpenGate::Answer() {}

}  // namespace KestovaLauncher
