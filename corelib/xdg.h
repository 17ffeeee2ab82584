#pragma once

#include <string>

// A base folder of the XDG layout: $variable when it is set to an absolute path, else
// $HOME/homeRelative (a relative value is ignored, as the XDG rules ask).
std::string xdgBaseFolder(const char* variable, const char* homeRelative);
