// The firmware image read once (CFirmwareImage) against the old path (CheckHexImage, then
// CHexSource's NextRecord and GetImageInfo on the checked lines, the engine's old way of packing
// records into PROGRAM_FLASH), for every image of the tests, the images the library carries, the
// test images of the program and every input of the fuzz corpus: the same verdict and line, the
// same records in the same order, the same range, CRC and flash bytes, and the same frames from
// the engine. Read as the library hands lines out and as the text of a file.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HexLines.h"
#include "image/FirmwareImage.h"
#include "image/HexFile.h"
#include "image/HexSource.h"
#include "image/ImageCheck.h"
#include "imagelib/Tolvane.h"
#include "protocol/FrameCodec.h"
#include "tests/mock/FakeClock.h"
#include "tests/mock/ScriptedHidBus.h"
#include "tests/protocol/BootEngineTestPeer.h"

std::vector<HexLineList> ImageCheckCaseImages();
std::vector<HexLineList> ImageInfoCaseImages();
std::vector<HexLineList> NextRecordCaseImages();

namespace {

struct CNamedImage {
    std::string name;
    HexLineList lines;
};

// What the old path makes of lines: the check's verdict, and for a good image the records
// NextRecord hands out and GetImageInfo's range of the checked lines.
struct COldReading {
    CImageCheckResult verdict;
    std::vector<Bytes> records;
    bool whole = false;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    Bytes flash;
    std::vector<Bytes> frames;  // PROGRAM_FLASH, one after the other
};

// The engine's PROGRAM_FLASH frames as it composed them from the checked lines' source: up to
// eleven records, the next one only when it fits the payload.
std::vector<Bytes> OldFrames(CHexSource& source) {
    std::vector<Bytes> frames;
    source.Rewind();
    for (;;) {
        std::array<std::uint8_t, kPayloadBufferSize> payload{};
        payload[0] = PROGRAM_FLASH;
        std::uint16_t offset = 1;
        for (int record = 0; record < 11; ++record) {
            if (offset + kRecordBufferSize > kMaxPayloadLength &&
                offset + source.PeekRecordLength() > kMaxPayloadLength)
                break;
            offset =
                static_cast<std::uint16_t>(offset + source.NextRecord(payload.data() + offset));
        }
        if (offset == 1) return frames;
        std::array<std::uint8_t, kFrameBufferSize> frame{};
        std::uint16_t frameLen = 0;
        if (!EncodeFrame(payload, offset, frame, frameLen)) return {};
        frames.emplace_back(frame.begin(), frame.begin() + frameLen);
    }
}

// The frames the engine composes now from the image.
std::vector<Bytes> NewFrames(const CFirmwareImage& image) {
    FakeClock clock;
    ScriptedHidBus bus(clock);
    CBootEngine engine(bus, clock);
    CBootEngineTestPeer peer(engine);
    engine.UseImage(std::make_shared<const CFirmwareImage>(image));
    std::vector<Bytes> frames;
    for (peer.SetFirstBatch(true); engine.QueueCommand(PROGRAM_FLASH, 3, 5000);
         peer.SetFirstBatch(false)) {
        frames.push_back(peer.Frame());
    }
    return frames;
}

COldReading ReadTheOldWay(const HexLineList& lines) {
    COldReading old;
    old.verdict = CheckHexImage(lines);
    if (!old.verdict.Ok()) return old;
    CHexSource source;
    (void)source.UseImageLines(lines);
    if (!source.CheckImage().Ok()) return old;
    std::array<std::uint8_t, kRecordBufferSize> record{};
    for (std::uint16_t n = source.NextRecord(record.data()); n != 0;
         n = source.NextRecord(record.data())) {
        old.records.emplace_back(record.begin(), record.begin() + n);
    }
    old.whole = source.GetImageInfo(old.start, old.length, old.crc);
    old.flash = source.FlashImage();
    old.frames = OldFrames(source);
    return old;
}

void ExpectTheSame(const std::string& name, const COldReading& old, const CFirmwareImage& image) {
    SCOPED_TRACE(name);
    EXPECT_EQ(image.Verdict().fault, old.verdict.fault) << DescribeImageFault(old.verdict.fault);
    EXPECT_EQ(image.Verdict().line, old.verdict.line);
    EXPECT_EQ(image.Verdict().recordLines, old.verdict.recordLines);
    if (!old.verdict.Ok()) {
        EXPECT_EQ(image.RecordCount(), 0u);
        EXPECT_EQ(image.Range().length, 0u);
        return;
    }
    ASSERT_TRUE(old.whole);
    ASSERT_EQ(image.RecordCount(), old.records.size());
    for (std::size_t i = 0; i < old.records.size(); ++i) {
        const std::span<const std::uint8_t> record = image.Record(i);
        ASSERT_EQ(Bytes(record.begin(), record.end()), old.records[i]) << "record " << i;
        ASSERT_EQ(image.RecordLine(i), static_cast<std::int32_t>(i + 1));
    }
    EXPECT_TRUE(image.Range().placed);
    EXPECT_EQ(image.Range().start, old.start);
    EXPECT_EQ(image.Range().length, old.length);
    EXPECT_EQ(image.Range().crc, old.crc);
    EXPECT_EQ(image.FlashBytes(), old.flash);
    EXPECT_FALSE(old.frames.empty());
    EXPECT_EQ(NewFrames(image), old.frames);
}

// The fuzzers' cut: after every LF, the LF kept, bytes after the last LF dropped.
HexLineList CutAtLineFeeds(const std::string& text) {
    HexLineList lines;
    std::string line;
    for (char c : text) {
        line.push_back(c);
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    return lines;
}

std::string Joined(const HexLineList& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<CNamedImage> TableImages() {
    std::vector<CNamedImage> images;
    auto add = [&](const char* table, std::vector<HexLineList> lines) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            images.push_back({std::string(table) + " " + std::to_string(i), std::move(lines[i])});
        }
    };
    add("check case", ImageCheckCaseImages());
    add("image info case", ImageInfoCaseImages());
    add("record case", NextRecordCaseImages());
    for (std::int32_t index = 0; index < 7; ++index) {
        HexLineList lines;
        if (Kro_GetAsciiData(index, &lines) > 0) {
            images.push_back({"library image " + std::to_string(index), std::move(lines)});
        }
    }
    return images;
}

// Every file of the fuzz corpus and the program's test images, as texts.
std::vector<std::filesystem::path> ImageFiles() {
    std::vector<std::filesystem::path> files;
    for (const char* corpus : {"fuzz_firmware_image", "fuzz_split_hex_lines"}) {
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(MENDRIX_FUZZ_CORPUS_DIR) / corpus)) {
            files.push_back(entry.path());
        }
    }
    for (const char* name : {"long-records.hex", "damaged-line-3000.hex"}) {
        files.push_back(std::filesystem::path(MENDRIX_TEST_IMAGE_DIR) / name);
    }
    return files;
}

TEST(ImageComparison, EveryTestAndLibraryImageReadsAsBefore) {
    const std::vector<CNamedImage> images = TableImages();
    ASSERT_GT(images.size(), 60u);
    int whole = 0;
    for (const CNamedImage& image : images) {
        const COldReading old = ReadTheOldWay(image.lines);
        ExpectTheSame(image.name + " (lines)", old, CFirmwareImage::FromLines(image.lines));
        whole += old.verdict.Ok() ? 1 : 0;
        // The same lines as the text of a file: the old path split it first.
        const std::string text = Joined(image.lines);
        HexLineList split;
        SplitHexFileText(text, split);
        ExpectTheSame(image.name + " (text)", ReadTheOldWay(split), CFirmwareImage::FromText(text));
    }
    EXPECT_GT(whole, 10);
}

TEST(ImageComparison, EveryCorpusAndTestImageFileReadsAsBefore) {
    const std::vector<std::filesystem::path> files = ImageFiles();
    ASSERT_GE(files.size(), 30u);
    for (const std::filesystem::path& path : files) {
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
        const std::string text = FileText(path);
        const HexLineList cut = CutAtLineFeeds(text);
        ExpectTheSame(path.filename().string() + " (fuzzer lines)", ReadTheOldWay(cut),
                      CFirmwareImage::FromLines(cut));

        HexLineList read;
        std::string error;
        ASSERT_TRUE(ReadHexFile(path.string(), read, error)) << error;
        CFirmwareImage image;
        ASSERT_TRUE(ReadFirmwareFile(path.string(), image, error)) << error;
        ExpectTheSame(path.filename().string() + " (file)", ReadTheOldWay(read), image);
    }
}

}  // namespace
