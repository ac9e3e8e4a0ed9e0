// tolvane-sample-gen: writes one sample image, used when the build is given no real firmware.
// The text is Intel HEX with CR LF line ends, shaped like the firmware of a 32-bit
// microcontroller: program code in a few blocks from 0x1D000000 on (extended linear address
// records, 16-byte data records), a few records in boot flash at 0x1FC00000, and an end-of-file
// record. The bytes are made up, seeded by the resource id, so every build writes the same file.
//
// Usage: tolvane-sample-gen <resource id> <output file>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr std::uint32_t kProgramFlashStart = 0x1D000000u;
constexpr std::uint32_t kProgramFlashEnd = 0x1D500000u;  // one past the last byte
constexpr std::uint32_t kBootFlashStart = 0x1FC00000u;
constexpr std::uint32_t kBootConfigAddress = 0x1FC02FF0u;  // where such parts keep config words
constexpr int kBootRecordCount = 8;                        // plus one record of config words
constexpr std::uint32_t kRecordDataBytes = 16;

constexpr std::size_t kDataLineBytes = 1 + 2 * (4 + kRecordDataBytes + 1) + 2;  // 45
constexpr std::size_t kAddressLineBytes = 1 + 2 * (4 + 2 + 1) + 2;              // 17
constexpr std::size_t kEndLineBytes = 1 + 2 * (4 + 1) + 2;                      // 13
constexpr std::size_t kTailBytes =
    kAddressLineBytes + (kBootRecordCount + 1) * kDataLineBytes + kEndLineBytes;

struct CSampleSize {
    int resourceId;
    std::size_t textBytes;  // the text comes out at most this long and within one record of it
};

// Between 200 KiB and 260 kB each; 142 (image index 0, the first tablet model) is the largest.
constexpr CSampleSize kSampleSizes[] = {
    {105, 214000}, {108, 236000}, {122, 221000}, {124, 247000},
    {133, 229000}, {137, 206000}, {139, 252000}, {142, 258000},
};

// SplitMix64: small, fast and the same on every platform, which is all the samples need.
class CSampleRandom {
public:
    explicit CSampleRandom(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }

private:
    std::uint64_t m_state;
};

class CHexWriter {
public:
    void Record(std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                std::uint8_t count) {
        std::uint8_t sum = static_cast<std::uint8_t>(count + (address >> 8) + address + type);
        m_text += ':';
        Byte(count);
        Byte(static_cast<std::uint8_t>(address >> 8));
        Byte(static_cast<std::uint8_t>(address));
        Byte(type);
        for (std::uint8_t i = 0; i < count; ++i) {
            Byte(data[i]);
            sum = static_cast<std::uint8_t>(sum + data[i]);
        }
        Byte(static_cast<std::uint8_t>(-sum));
        m_text += "\r\n";
    }
    // A data record at a full 32-bit address, preceded by an extended linear address record
    // whenever the upper half changes.
    void Data(std::uint32_t address, const std::uint8_t* data, std::uint8_t count) {
        const auto upper = static_cast<std::uint16_t>(address >> 16);
        if (!m_haveUpper || upper != m_upper) {
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(upper >> 8),
                                           static_cast<std::uint8_t>(upper)};
            Record(0x04, 0, bytes, 2);
            m_upper = upper;
            m_haveUpper = true;
        }
        Record(0x00, static_cast<std::uint16_t>(address), data, count);
    }
    void End() { Record(0x01, 0, nullptr, 0); }
    const std::string& Text() const { return m_text; }

private:
    void Byte(std::uint8_t value) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        m_text += kDigits[value >> 4];
        m_text += kDigits[value & 0x0F];
    }

    std::string m_text;
    std::uint16_t m_upper = 0;
    bool m_haveUpper = false;
};

void RandomBytes(CSampleRandom& random, std::uint8_t* data) {
    for (std::uint32_t i = 0; i < kRecordDataBytes; i += 8) {
        const std::uint64_t word = random.Next();
        for (std::uint32_t k = 0; k < 8; ++k) {
            data[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    }
}

// Program code: blocks of a few hundred records with gaps of erased flash between them, until
// the text reaches its budget. False if the code would leave program flash.
bool WriteProgram(CSampleRandom& random, std::size_t budget, CHexWriter& writer) {
    std::uint32_t address = kProgramFlashStart;
    std::uint32_t recordsLeftInBlock = 200 + random.Below(800);
    std::uint8_t data[kRecordDataBytes];
    while (writer.Text().size() + kDataLineBytes + kAddressLineBytes <= budget) {
        if (recordsLeftInBlock-- == 0) {
            address += kRecordDataBytes * (16 + random.Below(1024));
            recordsLeftInBlock = 200 + random.Below(800);
        }
        if (address + kRecordDataBytes > kProgramFlashEnd) {
            return false;
        }
        RandomBytes(random, data);
        writer.Data(address, data, kRecordDataBytes);
        address += kRecordDataBytes;
    }
    return true;
}

// Boot flash: start-up code at its base and one record of configuration words near its top.
void WriteBootFlash(CSampleRandom& random, CHexWriter& writer) {
    std::uint8_t data[kRecordDataBytes];
    for (int i = 0; i < kBootRecordCount; ++i) {
        RandomBytes(random, data);
        writer.Data(kBootFlashStart + static_cast<std::uint32_t>(i) * kRecordDataBytes, data,
                    kRecordDataBytes);
    }
    RandomBytes(random, data);
    writer.Data(kBootConfigAddress, data, kRecordDataBytes);
}

const CSampleSize* FindSampleSize(int resourceId) {
    for (const CSampleSize& size : kSampleSizes) {
        if (size.resourceId == resourceId) {
            return &size;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tolvane-sample-gen <resource id> <output file>\n");
        return 2;
    }
    const int resourceId = std::atoi(argv[1]);
    const CSampleSize* size = FindSampleSize(resourceId);
    if (size == nullptr) {
        std::fprintf(stderr, "tolvane-sample-gen: no sample for resource id %s\n", argv[1]);
        return 2;
    }
    CSampleRandom random(0x70A4E000ull + static_cast<std::uint64_t>(resourceId));
    CHexWriter writer;
    if (!WriteProgram(random, size->textBytes - kTailBytes, writer)) {
        std::fprintf(stderr, "tolvane-sample-gen: sample %d leaves program flash\n", resourceId);
        return 1;
    }
    WriteBootFlash(random, writer);
    writer.End();
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(writer.Text().data(), static_cast<std::streamsize>(writer.Text().size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "tolvane-sample-gen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
