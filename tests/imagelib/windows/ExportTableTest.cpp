// What Tolvane.dll offers: exactly five named exports, all code, read from the file's export
// table; and its images as module resources of type "Hex", in stored form.

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "LibraryBytes.h"
#include "TestFiles.h"
#include "imagelib/ImageTable.h"
#include "imagelib/TransformImageBytes.h"
#include "windows/PeExportTable.h"

namespace {

TEST(LibraryFileTest, OffersExactlyTheFiveExportsAsFunctions) {
    std::vector<CPeExport> exports;
    std::string error;
    // ReadPeExports returns false when the function and name counts differ, so an extra export
    // that has only an ordinal already stops the test here.
    ASSERT_TRUE(ReadPeExports(LibraryBytes(), exports, error)) << error;
    std::set<std::string> names;
    for (const CPeExport& entry : exports) {
        names.insert(entry.name);
        EXPECT_TRUE(entry.code) << entry.name;
    }
    const std::set<std::string> expected = {"Kro_SetTabletType", "Kro_GetAsciiData",
                                            "Kro_GetBinaryData", "Kro_EncryptHex",
                                            "Kro_GetSupportDeviceList"};
    EXPECT_EQ(names, expected);
    // Catches a name listed twice, which the set would hide.
    EXPECT_EQ(exports.size(), expected.size());
}

TEST(LibraryFileTest, ReadingExportsRejectsWhatIsNoPeFile) {
    std::vector<CPeExport> exports;
    std::string error;
    EXPECT_FALSE(ReadPeExports("not a PE file at all, just text", exports, error));
    EXPECT_FALSE(error.empty());
    // The cut keeps the MZ start and more than the 0x40 bytes the first check asks for, so the
    // refusal must come from a later one.
    EXPECT_FALSE(ReadPeExports(LibraryBytes().substr(0, 400), exports, error));
}

// Every carried image is a "Hex" resource named by its id, holding the image in stored form.
TEST(LibraryFileTest, CarriesEachImageAsAHexResourceInStoredForm) {
    const HMODULE library = LoadLibraryA(TOLVANE_LIBRARY_FILE);
    ASSERT_NE(library, nullptr);
    for (const std::int32_t id : kCarriedResourceIds) {
        std::string plain;
        const std::string path =
            std::string(TOLVANE_IMAGE_SOURCE_DIR) + "/" + std::to_string(id) + ".hex";
        // An image whose source file is missing or empty is skipped, as there is nothing to
        // compare it with.
        if (!ReadWholeFile(path, plain) || plain.empty()) continue;
        const HRSRC resource = FindResourceA(library, MAKEINTRESOURCEA(id), "Hex");
        ASSERT_NE(resource, nullptr) << id;
        // This must stop the test on a mismatch, because the comparison below reads plain.size()
        // bytes from the resource.
        ASSERT_EQ(SizeofResource(library, resource), plain.size()) << id;
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(library, resource)));
        ASSERT_NE(bytes, nullptr) << id;
        std::string stored(plain.size(), '\0');
        // The expected bytes come from the same transform, so this checks what was embedded, not
        // the mapping itself.
        TransformImageBytes(plain.data(), static_cast<std::int32_t>(plain.size()), stored.data());
        EXPECT_EQ(std::string(bytes, plain.size()), stored) << id;
    }
    // No resource has this id. The error code must say that the name is unknown; a missing "Hex"
    // type would give ERROR_RESOURCE_TYPE_NOT_FOUND instead.
    EXPECT_EQ(FindResourceA(library, MAKEINTRESOURCEA(106), "Hex"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

}  // namespace
