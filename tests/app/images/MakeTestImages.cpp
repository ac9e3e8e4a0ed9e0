// mendrix-test-images: writes firmware images that the generated samples never contain, for
// end-to-end tests of the program with a test build of the image library.
//
//   long-records.hex      shaped like real firmware: CR LF, data records of 3 to 255 bytes,
//                         every third line in lower case, a start address and boot-flash records
//   damaged-line-3000.hex the sample image given, with one hex digit changed in line 3000
//
// Usage: mendrix-test-images <sample image> <output folder>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kDataBytes = 160 * 1024;
constexpr std::uint32_t kRecordLengths[] = {16, 255, 32, 200, 64, 3, 128, 255, 17, 250};
constexpr int kDamagedLine = 3000;

class CHexText {
public:
    void Record(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                           static_cast<std::uint8_t>(address >> 8),
                                           static_cast<std::uint8_t>(address), type};
        bytes.insert(bytes.end(), data.begin(), data.end());
        std::uint8_t sum = 0;
        for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
        bytes.push_back(static_cast<std::uint8_t>(0x100 - sum));
        std::string line = ":";
        char pair[3];
        for (std::uint8_t b : bytes) {
            std::snprintf(pair, sizeof pair, "%02X", b);
            line += pair;
        }
        if (++m_lines % 3 == 0) {
            for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        m_text += line + "\r\n";
    }
    void Linear(std::uint16_t upper) {
        Record(0x04, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
    int m_lines = 0;
};

std::string LongRecordsImage() {
    CHexText hex;
    std::uint32_t address = 0x1D000000u;
    std::uint32_t upper = 0xFFFFFFFFu;
    std::uint32_t written = 0;
    for (std::size_t k = 0; written < kDataBytes; ++k) {
        if ((address >> 16) != upper) {
            upper = address >> 16;
            hex.Linear(static_cast<std::uint16_t>(upper));
        }
        // A record never crosses into the next 64 KiB: its address has 16 bits.
        std::uint32_t length = kRecordLengths[k % std::size(kRecordLengths)];
        if ((address & 0xFFFFu) + length > 0x10000u) length = 0x10000u - (address & 0xFFFFu);
        std::vector<std::uint8_t> data(length);
        for (std::uint32_t i = 0; i < length; ++i)
            data[i] = static_cast<std::uint8_t>((written + i) * 13 + (written + i) / 251);
        hex.Record(0x00, static_cast<std::uint16_t>(address), data);
        address += length;
        written += length;
    }
    hex.Record(0x05, 0, {0x9D, 0x00, 0x10, 0x00});
    hex.Linear(0x1FC0);
    for (std::uint16_t at = 0; at < 0x80; at += 0x20)
        hex.Record(0x00, at, std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(at)));
    hex.Record(0x01, 0, {});
    return hex.Text();
}

// The text with one digit of line `lineNumber` (1-based) changed: a checksum that no longer
// holds, and nothing else amiss.
bool Damage(std::string& text, int lineNumber) {
    std::size_t at = 0;
    for (int line = 1; line < lineNumber; ++line) {
        at = text.find('\n', at);
        if (at == std::string::npos) return false;
        ++at;
    }
    const std::size_t digit = at + 9;  // the first data digit after count, address and type
    if (digit >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[digit]))) {
        return false;
    }
    text[digit] = text[digit] == '0' ? '1' : '0';
    return true;
}

bool Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mendrix-test-images <sample image> <output folder>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream sample;
    sample << in.rdbuf();
    std::string damaged = sample.str();
    const std::string folder = argv[2];
    if (!in || !Damage(damaged, kDamagedLine)) {
        std::fprintf(stderr, "mendrix-test-images: cannot read line %d of %s\n", kDamagedLine,
                     argv[1]);
        return 1;
    }
    if (!Write(folder + "/damaged-line-3000.hex", damaged) ||
        !Write(folder + "/long-records.hex", LongRecordsImage())) {
        std::fprintf(stderr, "mendrix-test-images: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
