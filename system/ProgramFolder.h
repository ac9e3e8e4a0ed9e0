#pragma once
// The folder that holds the running program, where its configuration and library sit.

#include <string>

// The folder with its trailing separator ('/' or '\\'), or "" when the system does not say.
std::string ProgramFolder();
