#pragma once

// Sets and clears variables of the process environment, as std::getenv then sees them.

#include <string>

namespace KestovaLauncher {

void SetEnv(const char* name, const std::string& value);
void UnsetEnv(const char* name);

}  // namespace KestovaLauncher
