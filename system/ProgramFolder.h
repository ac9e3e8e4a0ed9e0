#pragma once
// The folder that holds the running program, where its configuration and library sit, and the
// files of the program and its library.

#include <string>

// The folder with its trailing separator ('/' or '\\'), or "" when the system does not say.
std::string ProgramFolder();

// The running program's own file, and the file of the module (shared library) that holds
// `address`; "" when the system does not say.
std::string ProgramPath();
std::string ModulePath(const void* address);
