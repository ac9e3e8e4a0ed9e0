// The resources built into Mendrix.exe, read from the file as the system reads them: the two
// dialogs, the icon in several sizes, the version record and the manifest.

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

#include "app/AppInfo.h"
#include "app/win32/ResourceIds.h"

namespace {

// The build must define MENDRIX_PROGRAM as a string literal holding the path of the program under
// test.
const std::string kProgram = MENDRIX_PROGRAM;

class ProgramResources : public testing::Test {
protected:
    void SetUp() override {
        // Mapped as data, the program runs none of its code and has no imports resolved; the
        // handle serves resource functions only.
        m_module = LoadLibraryExA(kProgram.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(m_module, nullptr) << "cannot load " << kProgram;
    }
    // Runs even when the assertion in SetUp has failed, hence the null check.
    void TearDown() override {
        if (m_module != nullptr) FreeLibrary(m_module);
    }
    // Copies a resource out of the module; a missing one gives an empty string, which the callers'
    // checks then reject. Type comes before name here, the reverse of FindResourceA.
    std::string Bytes(LPCSTR type, LPCSTR name) const {
        HRSRC found = FindResourceA(m_module, name, type);
        if (found == nullptr) return {};
        const auto* data = static_cast<const char*>(LockResource(LoadResource(m_module, found)));
        return std::string(data, SizeofResource(m_module, found));
    }
    HMODULE m_module = nullptr;
};

TEST_F(ProgramResources, HoldsBothDialogs) {
    EXPECT_FALSE(Bytes(MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(IDD_PINDREL_DIALOG)).empty());
    EXPECT_FALSE(Bytes(MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(IDD_ABOUTBOX)).empty());
}

// The icon group: a directory of images, each 32-bit, from 16 to 64 pixels.
TEST_F(ProgramResources, IconComesInSeveralSizes) {
#pragma pack(push, 2)
    // Packed to 2 bytes, an entry takes 14 bytes as in the resource; default alignment would pad
    // it to 16 and misplace every entry after the first.
    struct GroupEntry {
        BYTE width, height, colours, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
#pragma pack(pop)
    const std::string group = Bytes(MAKEINTRESOURCEA(14), MAKEINTRESOURCEA(IDR_MAINFRAME));
    // The count occupies bytes 4 and 5, so six bytes must exist before it is read.
    ASSERT_GE(group.size(), 6u);
    const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    // Fatal, because the loop below trusts the count to stay inside the data: five images need 6 +
    // 5 * 14 = 76 bytes.
    ASSERT_EQ(group.size(), 6u + count * sizeof(GroupEntry));
    std::set<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const auto* entry = reinterpret_cast<const GroupEntry*>(group.data() + 6) + i;
        EXPECT_EQ(entry->bitCount, 32);
        // Being a set, it makes the final comparison blind to the order of the images and to
        // repeated sizes.
        sizes.insert(entry->width);
        // Each image loads as an icon of its size.
        const std::string image = Bytes(MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(entry->id));
        ASSERT_EQ(image.size(), entry->bytes);
        HICON icon = CreateIconFromResourceEx(
            reinterpret_cast<BYTE*>(const_cast<char*>(image.data())),
            static_cast<DWORD>(image.size()), TRUE, 0x00030000, entry->width, entry->height, 0);
        EXPECT_NE(icon, nullptr) << "image of " << int(entry->width) << " pixels";
        if (icon != nullptr) DestroyIcon(icon);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64}));
}

TEST_F(ProgramResources, VersionRecordNamesTheProgram) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(kProgram.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string info(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(kProgram.c_str(), 0, size, info.data()));
    // This pointer, like the string values below, points into `info`, which must therefore stay
    // alive and unchanged while they are used.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first: (3, 1) is 0x00010003, read as 1.3, and (0, 2) is
    // 0x00020000, read as 2.0, together 1.3.2.0.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(3, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 2));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    const struct {
        const char* key;
        std::string value;
    } strings[] = {{"FileVersion", kAppVersion},        {"ProductVersion", kAppVersion},
                   {"FileDescription", kAppName},       {"ProductName", kAppName},
                   {"OriginalFilename", "Mendrix.exe"}, {"InternalName", "Mendrix.exe"}};
    for (const auto& s : strings) {
        char* value = nullptr;
        // The block is named by language and code page in hexadecimal, 0000 and 04b0; a record
        // filed under another pair is not found.
        const std::string path = std::string("\\StringFileInfo\\000004b0\\") + s.key;
        ASSERT_TRUE(
            VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
            << s.key;
        EXPECT_EQ(std::string(value), s.value) << s.key;
    }
}

TEST_F(ProgramResources, ManifestAsksForCommonControlsSixDpiAwarenessAndTheUsersRights) {
    const std::string manifest = Bytes(MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1));
    // Plain substring search: attribute order, spacing and quotes in the manifest must match these
    // pieces exactly.
    for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             "level=\"asInvoker\"", "uiAccess=\"false\"", ">true</dpiAware>"}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
    }
}

}  // namespace
