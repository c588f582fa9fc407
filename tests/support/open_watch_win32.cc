#include "support/open_watch.h"

namespace KestovaLauncher {

// Windows reports changes to a directory, not opens or reads.
OpenWatch::OpenWatch(const std::filesystem::path&) {}

OpenWatch::~OpenWatch() = default;

std::vector<std::string> OpenWatch::Take() { return {}; }

}  // namespace KestovaLauncher
