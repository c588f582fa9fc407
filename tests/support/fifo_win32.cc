#include "support/fifo.h"

#include <utility>

namespace KestovaLauncher {

// Windows keeps its named pipes out of the file system; nothing to make.
WatchedFifo::WatchedFifo(std::filesystem::path path) : path_(std::move(path)) {}

WatchedFifo::~WatchedFifo() = default;

}  // namespace KestovaLauncher
