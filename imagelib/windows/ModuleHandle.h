#pragma once
// The library's own module, in which its image resources are looked up.

#include <windows.h>

// Set by the library's entry point on every notification; null before the first.
HMODULE ImageModule();
