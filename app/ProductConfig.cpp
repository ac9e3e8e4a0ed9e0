#include "app/ProductConfig.h"

#include <cstdio>
#include <memory>

#include "app/ProfileReader.h"
#include "app/StatusTexts.h"
#include "system/FileGuard.h"
#include "system/ProgramFolder.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

bool AllZero(const ProductRecord& r) {
    return r.vendorId == 0 && r.productId == 0 && r.interfaceNumber == 0 && r.bootVendorId == 0 &&
           r.bootProductId == 0 && r.bootInterfaceNumber == 0;
}

// The value as the message shows it: printable characters only, cut to a line's length.
std::string Shown(std::string_view value) {
    constexpr std::size_t kShownMax = 60;
    std::string shown;
    for (const char c : value.substr(0, kShownMax)) {
        shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    }
    return value.size() > kShownMax ? shown + "..." : shown;
}

// What a file without key 1 in [Products] holds instead.
std::string WithoutKey(std::string_view text) {
    if (text.empty()) return "it is empty";
    const bool utf16 = text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF";
    if (utf16) return "it is written in UTF-16 and holds no [Products] key 1 Mendrix can read";
    if (text.find('\0') != std::string_view::npos) {
        return "it holds binary data, not a [Products] section with key 1";
    }
    return "it has no key 1 in a [Products] section";
}

}  // namespace

std::int32_t ParseConfigNumber(std::string_view token) {
    std::size_t i = 0;
    while (i < token.size() && IsSpace(token[i])) ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    int base = 10;
    if (i + 1 < token.size() && token[i] == '0' && (token[i + 1] == 'x' || token[i + 1] == 'X') &&
        DigitValue(i + 2 < token.size() ? token[i + 2] : '\0') < 16) {
        base = 16;
        i += 2;
    } else if (i < token.size() && token[i] == '0') {
        base = 8;
    }
    // The magnitude is kept one above the largest 32-bit value at most, so it cannot overflow.
    constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 1;
    std::int64_t magnitude = 0;
    for (; i < token.size() && DigitValue(token[i]) < base; ++i) {
        magnitude = magnitude * base + DigitValue(token[i]);
        if (magnitude > kLimit) magnitude = kLimit;
    }
    if (negative) return static_cast<std::int32_t>(-magnitude);
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

ProductRecord ParseProductValue(std::string_view value) {
    std::int32_t fields[kProductRecordFields] = {};
    for (int k = 0; k < kProductRecordFields; ++k) {
        const std::size_t comma = value.find(',');
        fields[k] = ParseConfigNumber(value.substr(0, comma));
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    }
    return ProductRecord{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
}

CProductConfigRead ReadProductConfig(const std::string& path, ProductRecord& record,
                                     std::int32_t recordNumber) {
    std::FILE* opened = nullptr;
    std::string why;
    std::string text;
    switch (OpenInputFile(path, {kProfileFileMaxBytes, true}, opened, why)) {
        case EInputOpen::Missing:
            return {ConfigStatus::Missing, {}};
        case EInputOpen::Refused:
            return {ConfigStatus::NotAFile, why};
        case EInputOpen::Unreadable:
            record = {};
            return {ConfigStatus::NoRecord, "Mendrix cannot read it: " + why};
        case EInputOpen::Opened:
            break;
    }
    {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(opened, std::fclose);
        if (!ReadProfileText(file.get(), text, why)) {
            record = {};
            return {ConfigStatus::NoRecord, "Mendrix cannot read it: " + why};
        }
    }
    char key[16];
    std::snprintf(key, sizeof key, "%d", recordNumber);
    char value[kConfigValueBufferSize] = {};
    bool found = false;
    const std::size_t length =
        ReadProfileStringFromText(text, kConfigSection, key, value, sizeof value, &found);
    record = ParseProductValue(std::string_view(value, length));
    if (!found) return {ConfigStatus::NoRecord, WithoutKey(text)};
    if (AllZero(record)) {
        return {ConfigStatus::NoRecord, "its [Products] key " + std::string(key) +
                                            " reads as six zeros: \"" +
                                            Shown(std::string_view(value, length)) + "\""};
    }
    return {ConfigStatus::Loaded, {}};
}

ConfigStatus LoadProductConfig(const std::string& path, ProductRecord& record,
                               std::int32_t recordNumber) {
    return ReadProductConfig(path, record, recordNumber).status;
}

std::string ConfigUnusableText(const std::string& path, const CProductConfigRead& read) {
    if (read.status == ConfigStatus::NotAFile) {
        return std::string(kConfigFileName) + " cannot be used: " + path + ": " + read.detail + ".";
    }
    return kTextConfigMissingBox;
}

std::string NoRecordAdvice(const std::string& path, const CProductConfigRead& read) {
    if (read.status != ConfigStatus::NoRecord) return {};
    return "Mendrix read " + path + " but found no product record in it: " + read.detail +
           ". So it looked for a tablet of USB ID 0000:0000, which no tablet has. Write the "
           "record of your tablet model there as key 1 of section [Products] (six numbers: "
           "vendor ID, product ID and interface of the tablet, then of its boot loader), or "
           "install Mendrix again.";
}

std::string DefaultConfigPath() {
    return ProgramFolder() + kConfigFileName;
}

CTabletModel TabletModelOf(const ProductRecord& record) {
    return {{record.vendorId, record.productId, record.interfaceNumber},
            {record.bootVendorId, record.bootProductId, record.bootInterfaceNumber}};
}
