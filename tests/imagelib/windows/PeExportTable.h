#pragma once
// Reads the export table of a 64-bit PE file (a DLL) from its bytes: the names it exports and
// whether each names code, read from the file itself rather than through the loader.

#include <string>
#include <vector>

struct CPeExport {
    std::string name;
    bool code = false;  // the address lies in an executable section
};

// False with an error text when the bytes are no 64-bit PE file or hold no export table.
[[nodiscard]] bool ReadPeExports(const std::string& bytes, std::vector<CPeExport>& exports,
                                 std::string& error);
