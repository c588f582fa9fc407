#include "support/environment.h"

#include <cstdlib>

namespace KestovaLauncher {

// The C runtime's copy of the environment, which std::getenv reads; an empty value removes
// the variable there, so a set empty value cannot be told from none.
void SetEnv(const char* name, const std::string& value) { ::_putenv_s(name, value.c_str()); }

void UnsetEnv(const char* name) { ::_putenv_s(name, ""); }

}  // namespace KestovaLauncher
