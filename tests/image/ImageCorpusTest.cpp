// Every image the tests keep on disk - the fuzz corpus, the program's test images - and every image
// the library carries, through the reader: each keeps the promises the fuzzer checks
// (fuzz/FirmwareImageInvariants.h: a damaged image names a line and keeps nothing to send; a
// whole one is the records of its lines, sent whole and in order, with the range and CRC of an
// independent layout), read as the library's lines and as a file's text; the images whose
// verdict is known get it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FirmwareImageInvariants.h"
#include "image/FirmwareImage.h"
#include "image/HexFile.h"
#include "imagelib/Tolvane.h"
#include "tests/mock/FakeClock.h"

namespace {

struct CNamedText {
    std::string name;
    std::string text;
};

std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

#ifdef MENDRIX_TEST_IMAGE_DIR
// The program's test images (tests/app), written by the build where it builds the program's
// test libraries.
std::filesystem::path TestImage(const char* name) {
    return std::filesystem::path(MENDRIX_TEST_IMAGE_DIR) / name;
}
#endif

std::vector<CNamedText> Texts() {
    std::vector<CNamedText> texts;
    for (const char* corpus : {"fuzz_firmware_image", "fuzz_split_hex_lines"}) {
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(MENDRIX_FUZZ_CORPUS_DIR) / corpus)) {
            texts.push_back({entry.path().filename().string(), FileText(entry.path())});
        }
    }
#ifdef MENDRIX_TEST_IMAGE_DIR
    for (const char* name : {"long-records.hex", "damaged-line-3000.hex"}) {
        texts.push_back({name, FileText(TestImage(name))});
    }
#endif
    for (std::int32_t index = 0; index < 7; ++index) {
        HexLineList lines;
        if (Kro_GetAsciiData(index, &lines) <= 0) continue;
        std::string text;
        for (const std::string& line : lines) text += line;
        texts.push_back({"library image " + std::to_string(index), std::move(text)});
    }
    return texts;
}

TEST(ImageCorpus, EveryImageKeepsThePromisesOfTheReader) {
    FakeClock clock;
    ScriptedHidBus bus(clock);
    CHidDevice device(bus);
    CBootEngine engine(device, clock);
    const std::vector<CNamedText> texts = Texts();
    ASSERT_GE(texts.size(), 30u);
    int whole = 0;
    for (const CNamedText& t : texts) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(t.text.data());
        const char* broken = firmware_image_fuzz::BrokenPromise(data, t.text.size(), engine);
        EXPECT_EQ(broken, nullptr) << t.name << ": " << broken;
        whole += CFirmwareImage::FromText(t.text).Whole() ? 1 : 0;
    }
    EXPECT_GE(whole, 10);
}

struct KnownVerdict {
    const char* file;
    EImageFault fault;
    std::int32_t line;
    std::size_t records;  // of a whole image
};

TEST(ImageCorpus, ImagesOfKnownVerdictGetIt) {
#ifdef MENDRIX_TEST_IMAGE_DIR
    const KnownVerdict known[] = {
        {"long-records.hex", EImageFault::None, 0, 1355},
        {"damaged-line-3000.hex", EImageFault::BadChecksum, 3000, 0},
    };
    for (const KnownVerdict& k : known) {
        CFirmwareImage image;
        const CError error = ReadFirmwareFile(TestImage(k.file).string(), image);
        ASSERT_FALSE(error.Failed()) << error.Text();
        EXPECT_EQ(image.Verdict().fault, k.fault) << k.file;
        EXPECT_EQ(image.Verdict().line, k.line) << k.file;
        EXPECT_EQ(image.RecordCount(), k.records) << k.file;
    }
#endif
    // The corpus names its good images valid-*; two more are good as a file's text, where their
    // CR LF line ends are line ends (as the library's lines, their CR is a fault); every other one
    // is damaged.
    const std::filesystem::path corpus =
        std::filesystem::path(MENDRIX_FUZZ_CORPUS_DIR) / "fuzz_firmware_image";
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        const bool valid =
            name.rfind("valid-", 0) == 0 || name == "cr-lf-lines.hex" || name == "sample-head.hex";
        EXPECT_EQ(CFirmwareImage::FromText(FileText(entry.path())).Whole(), valid) << name;
    }
}

}  // namespace
