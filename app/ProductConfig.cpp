#include "app/ProductConfig.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/ProfileReader.h"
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

ConfigStatus LoadProductConfig(const std::string& path, ProductRecord& record,
                               std::int32_t recordNumber) {
    // Any existing path counts, a directory of that name too; it then simply reads as empty.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return ConfigStatus::Missing;
    char key[16];
    std::snprintf(key, sizeof key, "%d", recordNumber);
    char value[kConfigValueBufferSize] = {};
    const std::size_t length =
        ReadProfileString(path.c_str(), kConfigSection, key, value, sizeof value);
    record = ParseProductValue(std::string_view(value, length));
    return ConfigStatus::Loaded;
}

std::string DefaultConfigPath() {
    return ProgramFolder() + kConfigFileName;
}

CTabletModel TabletModelOf(const ProductRecord& record) {
    return {{record.vendorId, record.productId, record.interfaceNumber},
            {record.bootVendorId, record.bootProductId, record.bootInterfaceNumber}};
}
