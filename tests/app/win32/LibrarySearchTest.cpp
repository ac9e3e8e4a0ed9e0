// Where the built program takes its libraries from: it imports only libraries that Windows always
// takes from its own folder, besides the ones shipped beside it, and a copy of a system library
// planted beside it is never loaded.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "tests/app/windows/ProgramRun.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.find_last_of("\\/") + 1);
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The names of the libraries a 64-bit PE file imports at load time, read from its import
// directory (data directory 1). Empty when the file is no such PE file.
std::vector<std::string> PeImports(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string bytes = content.str();
    bool ok = true;
    const auto at = [&](std::size_t offset, std::size_t size) -> std::uint32_t {
        std::uint32_t value = 0;
        if (offset > bytes.size() || bytes.size() - offset < size) {
            ok = false;
            return 0;
        }
        std::memcpy(&value, bytes.data() + offset, size);
        return value;
    };
    if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return {};
    const std::uint32_t pe = at(0x3C, 4);
    if (at(pe, 4) != 0x00004550u) return {};
    const std::size_t coff = pe + 4;
    const std::uint32_t sectionCount = at(coff + 2, 2);
    const std::uint32_t optionalSize = at(coff + 16, 2);
    const std::size_t optional = coff + 20;
    if (at(optional, 2) != 0x20B) return {};  // PE32+
    const std::uint32_t importRva = at(optional + 120, 4);
    const auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
        for (std::uint32_t i = 0; i < sectionCount; ++i) {
            const std::size_t section = optional + optionalSize + i * 40;
            const std::uint32_t size = std::max(at(section + 8, 4), at(section + 16, 4));
            const std::uint32_t address = at(section + 12, 4);
            if (rva >= address && rva - address < size)
                return at(section + 20, 4) + (rva - address);
        }
        ok = false;
        return 0;
    };
    std::vector<std::string> names;
    if (importRva == 0) return names;
    for (std::size_t entry = offsetOf(importRva); ok; entry += 20) {
        const std::uint32_t nameRva = at(entry + 12, 4);
        if (nameRva == 0) break;
        const std::size_t name = offsetOf(nameRva);
        if (!ok || name >= bytes.size()) break;
        names.push_back(Lower(bytes.c_str() + name));
    }
    return ok ? names : std::vector<std::string>{};
}

// Libraries that Windows always loads from its own folder (its known libraries), and the common
// controls, which the program's manifest takes from the side-by-side store.
const std::set<std::string> kFromTheSystemAlone = {
    "kernel32.dll", "user32.dll", "gdi32.dll",    "advapi32.dll", "msvcrt.dll", "setupapi.dll",
    "shell32.dll",  "ole32.dll",  "comdlg32.dll", "shlwapi.dll",  "ws2_32.dll", "comctl32.dll"};

TEST(LibrarySearch, ProgramAndLibraryImportOnlySystemLibrariesAndWhatShipsBesideThem) {
    const std::string program = MENDRIX_PROGRAM;
    const std::string folder = FolderOf(program);
    for (const std::string& file : {program, folder + "Tolvane.dll"}) {
        SCOPED_TRACE(file);
        const std::vector<std::string> imports = PeImports(file);
        ASSERT_FALSE(imports.empty());
        for (const std::string& name : imports) {
            EXPECT_TRUE(kFromTheSystemAlone.count(name) != 0 || Exists(folder + name))
                << name << " would be looked for beside the program first";
            EXPECT_NE(name, "hid.dll");
            EXPECT_NE(name, "uxtheme.dll");
        }
    }
}

// A copy of the shipped folder with libraries of the system's names planted beside the program:
// listing the tablets (which loads HID.DLL) and starting must take the system's own.
TEST(LibrarySearch, ALibraryPlantedBesideTheProgramIsNeverLoaded) {
    const std::string from = FolderOf(MENDRIX_PROGRAM);
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string folder =
        std::string(temp) + "mendrix-planted-" + std::to_string(GetCurrentProcessId()) + "\\";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    std::vector<std::string> files = {"Mendrix.exe",        "Tolvane.dll",
                                      "configRepairer.ini", "libgcc_s_seh-1.dll",
                                      "libstdc++-6.dll",    "libwinpthread-1.dll"};
    for (const std::string& file : files) {
        ASSERT_TRUE(CopyFileA((from + file).c_str(), (folder + file).c_str(), FALSE)) << file;
    }
    const std::vector<std::string> planted = {"hid.dll", "uxtheme.dll", "setupapi.dll"};
    for (const std::string& name : planted) {
        ASSERT_TRUE(CopyFileA(PLANTED_LIBRARY, (folder + name).c_str(), FALSE)) << name;
        files.push_back(name);
    }

    CProgramRun run;
    ASSERT_TRUE(run.Start(folder + "Mendrix.exe", {"--list"}));
    const int status = run.Wait();
    // No tablet here: the list ends with "no tablet" after a search through the real HID.DLL.
    EXPECT_EQ(status, kExitNoDevice) << run.Err();
    EXPECT_EQ(run.Err().find("HID access is not available"), std::string::npos) << run.Err();
    WIN32_FIND_DATAA found = {};
    const HANDLE search = FindFirstFileA((folder + "*.loaded").c_str(), &found);
    const bool loaded = search != INVALID_HANDLE_VALUE;
    if (loaded) FindClose(search);
    EXPECT_FALSE(loaded) << "loaded: " << found.cFileName;

    if (loaded) files.push_back(found.cFileName);
    for (const std::string& file : files) DeleteFileA((folder + file).c_str());
    RemoveDirectoryA(folder.c_str());
}

}  // namespace
