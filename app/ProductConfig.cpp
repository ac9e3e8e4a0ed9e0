/*
 * Turns a comma-separated configuration value into six numbers, and says in words what is wrong
 * when it cannot or when the numbers look mistyped. ReadProductConfig drives this: it opens and
 * reads the file, fetches the value, parses it, then measures it again uncut to judge typos.
 * Number parsing is lenient and never fails, so doubts come back as typos beside a Loaded record.
 * ConfigUnusableText and NoRecordAdvice turn that result into text for the user.
 */
#include "app/ProductConfig.h"

#include <cstdio>
#include <memory>

#include "app/ProfileReader.h"
#include "app/StatusTexts.h"
#include "system/FileGuard.h"
#include "system/ProgramFolder.h"

namespace {

bool IsSpace(char c) {
    // The range covers codes 9 to 13, tab to carriage return. Unlike std::isspace, the test
    // depends on no locale and accepts negative char values.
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
        // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative,
        // count as below 0x20 and turn into '?'. Line breaks do turn into '?', which keeps the
        // message on one line.
        shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    }
    return value.size() > kShownMax ? shown + "..." : shown;
}

// What a file without key 1 in [Products] holds instead.
std::string WithoutKey(std::string_view text) {
    if (text.empty()) return "it is empty";
    // Tested before the NUL search, since ASCII text in UTF-16 has a zero byte in every character
    // and would otherwise be called binary data.
    const bool utf16 = text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF";
    if (utf16) return "it is written in UTF-16 and holds no [Products] key 1 Mendrix can read";
    if (text.find('\0') != std::string_view::npos) {
        return "it holds binary data, not a [Products] section with key 1";
    }
    return "it has no key 1 in a [Products] section";
}

}  // namespace

std::int32_t ParseConfigNumberUpTo(std::string_view token, std::size_t& end);

std::int32_t ParseConfigNumber(std::string_view token) {
    std::size_t end = 0;
    return ParseConfigNumberUpTo(token, end);
}

// Skips blanks, takes one optional sign and a base prefix, then digits up to the first character
// the base does not have; `end` is that character's index, or the token's size. A token without
// digits gives 0, not an error.
std::int32_t ParseConfigNumberUpTo(std::string_view token, std::size_t& end) {
    std::size_t i = 0;
    while (i < token.size() && IsSpace(token[i])) ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    int base = 10;
    // A hex digit must follow the x: "0x1F" is 31, but in "0xZ" only the 0 counts and `end` stops
    // at the x. A leading 0 otherwise means octal, so "010" is 8 and "09" is 0 with the 9 left
    // over.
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
    end = i;
    // The limit of 2147483648 fits once negated, as INT32_MIN; the positive side has one value
    // less and is cut to 2147483647.
    if (negative) return static_cast<std::int32_t>(-magnitude);
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

ProductRecord ParseProductValue(std::string_view value) {
    std::int32_t fields[kProductRecordFields] = {};
    for (int k = 0; k < kProductRecordFields; ++k) {
        const std::size_t comma = value.find(',');
        fields[k] = ParseConfigNumber(value.substr(0, comma));
        // Past the last comma the rest is empty and parses as 0, so "1,2" gives 1, 2, 0, 0, 0, 0.
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    }
    return ProductRecord{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
}

// Splits and parses by the same rules as ParseProductValue, so the numbers it quotes are the ones
// in the record; the two must change together. An empty result means no check here found anything.
std::vector<std::string> ProductValueTypos(std::string_view value, std::size_t fullLength) {
    static constexpr const char* kFieldNames[kProductRecordFields] = {
        "the tablet's vendor ID",       "the tablet's product ID",
        "the tablet's interface",       "the boot loader's vendor ID",
        "the boot loader's product ID", "the boot loader's interface",
    };
    std::vector<std::string> typos;
    if (fullLength > value.size()) {
        typos.push_back("the record is " + std::to_string(fullLength) +
                        " characters long: only its first " + std::to_string(value.size()) +
                        " are read");
    }
    std::size_t fields = 1;
    for (const char c : value) fields += c == ',' ? 1 : 0;
    if (fields != static_cast<std::size_t>(kProductRecordFields)) {
        typos.push_back("the record has " + std::to_string(fields) +
                        (fields == 1 ? " field, not " : " fields, not ") +
                        std::to_string(kProductRecordFields) +
                        (fields < kProductRecordFields ? ": the missing ones are read as 0"
                                                       : ": the text after the sixth is ignored"));
    }
    std::string_view rest = value;
    // Stopping at the fields present keeps missing ones from being reported again as empty:
    // "1,2,3" gets one note about the count.
    for (int k = 0; k < kProductRecordFields && k < static_cast<int>(fields); ++k) {
        const std::size_t comma = rest.find(',');
        const std::string_view token = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const std::string field = "field " + std::to_string(k + 1) + " (" + kFieldNames[k] + ")";
        std::size_t end = 0;
        const std::int32_t number = ParseConfigNumberUpTo(token, end);
        std::size_t last = token.size();
        while (last > 0 && IsSpace(token[last - 1])) --last;
        std::size_t first = 0;
        while (first < last && IsSpace(token[first])) ++first;
        if (first == last) {
            typos.push_back(field + " is empty: read as 0");
            continue;
        }
        const std::string shown = "\"" + Shown(token.substr(first, last - first)) + "\"";
        const std::string read = ": read as " + std::to_string(number);
        // `end` is where parsing stopped and `last` leaves out trailing blanks, so "12 " passes
        // while "12ab" is quoted with "ab" and read as 12.
        if (end < last) {
            typos.push_back(field + " " + shown + " has \"" + Shown(token.substr(end, last - end)) +
                            "\" after its number" + read);
            continue;
        }
        const bool interface = k == 2 || k == 5;
        const std::int32_t low = interface ? -1 : 0;
        const std::int32_t high = interface ? 255 : 65535;
        if (number < low || number > high) {
            typos.push_back(field + " " + shown + " is out of range for " +
                            (interface ? "an interface (-1 to 255)" : "a USB ID (0 to 65535)") +
                            read);
        }
    }
    return typos;
}

// On Missing and NotAFile `record` keeps what the caller had in it; the other endings overwrite
// it, with zeros when the file cannot be read.
CProductConfigRead ReadProductConfig(const std::string& path, ProductRecord& record,
                                     std::int32_t recordNumber) {
    // What the message of a file that cannot be read starts with.
    constexpr const char* kCannotRead = "Mendrix cannot read it";
    std::string text;
    const COpenedInput opened = OpenInputFile(path, {kProfileFileMaxBytes, true});
    switch (opened.outcome) {
        case EInputOpen::Missing:
            return {ConfigStatus::Missing, {}, {}};
        case EInputOpen::Refused:
            return {ConfigStatus::NotAFile, opened.error.Text(), {}};
        case EInputOpen::Unreadable:
            record = {};
            return {ConfigStatus::NoRecord, opened.error.Within(kCannotRead).Text(), {}};
        case EInputOpen::Opened:
            break;
    }
    {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(opened.file, std::fclose);
        if (const CError error = ReadProfileText(file.get(), text); error.Failed()) {
            record = {};
            return {ConfigStatus::NoRecord, error.Within(kCannotRead).Text(), {}};
        }
    }
    char key[16];
    std::snprintf(key, sizeof key, "%d", recordNumber);
    char value[kConfigValueBufferSize] = {};
    bool found = false;
    const std::size_t length =
        ReadProfileStringFromText(text, kConfigSection, key, value, sizeof value, &found);
    record = ParseProductValue(std::string_view(value, length));
    if (!found) return {ConfigStatus::NoRecord, WithoutKey(text), {}};
    // The whole value, to tell a record the buffer cut.
    std::vector<char> whole(kProfileFileMaxBytes + 1);
    // This buffer is sized by the file limit instead of kConfigValueBufferSize, so fullLength can
    // exceed length; that difference is how ProductValueTypos notices a cut record.
    const std::size_t fullLength =
        ReadProfileStringFromText(text, kConfigSection, key, whole.data(), whole.size(), nullptr);
    // Text that starts with no number also parses as 0, so a value of "abc" ends here as NoRecord,
    // quoted in the detail, and gets no typo list.
    if (AllZero(record)) {
        return {ConfigStatus::NoRecord,
                "its [Products] key " + std::string(key) + " reads as six zeros: \"" +
                    Shown(std::string_view(value, length)) + "\"",
                {}};
    }
    return {
        ConfigStatus::Loaded, {}, ProductValueTypos(std::string_view(value, length), fullLength)};
}

ConfigStatus LoadProductConfig(const std::string& path, ProductRecord& record,
                               std::int32_t recordNumber) {
    return ReadProductConfig(path, record, recordNumber).status;
}

std::string ConfigUnusableText(const std::string& path, const CProductConfigRead& read) {
    if (read.status == ConfigStatus::NotAFile) {
        return std::string(kConfigFileName) + " cannot be used: " + path + ": " + read.detail + ".";
    }
    // Every status but NotAFile gets this text, so it suits only a caller that has already found
    // the configuration unusable, as PrintConfig does.
    return kTextConfigMissingBox;
}

std::string NoRecordAdvice(const std::string& path, const CProductConfigRead& read) {
    if (read.status == ConfigStatus::Loaded && !read.typos.empty()) {
        std::string advice =
            "Mendrix read " + path + ", whose product record may not say what was meant: ";
        for (std::size_t i = 0; i < read.typos.size(); ++i)
            advice += (i == 0 ? "" : "; ") + read.typos[i];
        return advice +
               ". Correct the record (six numbers: vendor ID, product ID and interface of the "
               "tablet, then of its boot loader) and try again; if it is right, plug the tablet "
               "in and check the cable.";
    }
    if (read.status != ConfigStatus::NoRecord) return {};
    // The 0000:0000 in this text relies on NoRecord coming with a record of zeros, which is why
    // ReadProductConfig clears the record when reading fails.
    return "Mendrix read " + path + " but found no product record in it: " + read.detail +
           ". So it looked for a tablet of USB ID 0000:0000, which no tablet has. Write the "
           "record of your tablet model there as key 1 of section [Products] (six numbers: "
           "vendor ID, product ID and interface of the tablet, then of its boot loader), or "
           "install Mendrix again.";
}

std::string DefaultConfigPath() {
    // The name is appended without a separator, so the folder string must bring its own.
    return ProgramFolder() + kConfigFileName;
}

CTabletModel TabletModelOf(const ProductRecord& record) {
    return {{record.vendorId, record.productId, record.interfaceNumber},
            {record.bootVendorId, record.bootProductId, record.bootInterfaceNumber}};
}
