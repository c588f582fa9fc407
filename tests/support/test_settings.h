#pragma once

#include "release/build_settings.h"

namespace KestovaLauncher {

// The settings every test executable links instead of the product's. Tests that start a
// server of their own point the settings at it.
BuildSettings& TestSettings();

}  // namespace KestovaLauncher
