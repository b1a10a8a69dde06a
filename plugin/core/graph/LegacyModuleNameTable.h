// Type names that older patches store, mapped to the modules that replaced them.
#pragma once

#include <string>

// The current name for an old one (compared in lower case); any other name
// comes back unchanged.
std::string mapLegacyModuleName(const std::string& name);
