#pragma once
// The built library file, byte for byte (defined in LibraryFileTest.cpp).

#include <string>

std::string LibraryBytes();
