#pragma once
// The product configuration: configRepairer.ini beside the program, section [Products], key 1,
// six comma-separated numbers forming one ProductRecord.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/ProductRecord.h"
#include "device/TabletInventory.h"

constexpr const char* kConfigFileName = "configRepairer.ini";
constexpr const char* kConfigSection = "Products";
// The value buffer of the profile read: at most 255 characters of the value are taken.
constexpr std::size_t kConfigValueBufferSize = 256;

enum class ConfigStatus {
    Loaded,    // the record holds what the file says
    Missing,   // no such path: the program does no work
    NotAFile,  // a directory, FIFO or device, or larger than kProfileFileMaxBytes: the program
               // does no work
    NoRecord,  // no [Products] key 1 (an empty, binary, UTF-16 or unreadable file among others)
               // or a record of six zeros: the update searches as usual and finds no tablet
};

// What reading the configuration came to; `detail` says why for NotAFile ("it is a FIFO, not a
// regular file") and what the file held for NoRecord ("it is empty").
struct CProductConfigRead {
    ConfigStatus status = ConfigStatus::Missing;
    std::string detail;
    // Loaded: what in the record looks mistyped, one sentence each naming the field and what was
    // read ("field 2 (the tablet's product ID) \"0x0O07\" has \"O07\" after its number: read
    // as 0"); the record is read as always, these only say so.
    std::vector<std::string> typos;
};

// One token's number: leading blanks, an optional sign, then 0x/0X hex digits, 0 and octal
// digits, or decimal digits; conversion stops at the first character that does not fit; no
// digits give 0; a value beyond the 32-bit signed range gives the nearest limit.
std::int32_t ParseConfigNumber(std::string_view token);

// The record of one value: token k is the text after the (k-1)-th comma; missing tokens are
// empty (0); text after a sixth comma is ignored.
ProductRecord ParseProductValue(std::string_view value);

// What in `value` (a record's whole text, `fullLength` characters before it was cut to the
// buffer) looks mistyped: a field with characters after its number, an empty field, a number out
// of range for its kind (USB IDs 0 to 65535, interfaces -1 to 255), other than six fields, a
// record cut at 255 characters.
std::vector<std::string> ProductValueTypos(std::string_view value, std::size_t fullLength);

// Reads record `recordNumber` of the file at `path`, never blocking on it. Missing and
// NotAFile leave the record untouched; NoRecord leaves what was read (six zeros, mostly).
[[nodiscard]] CProductConfigRead ReadProductConfig(const std::string& path, ProductRecord& record,
                                                   std::int32_t recordNumber = 1);
// The same, the status only.
[[nodiscard]] ConfigStatus LoadProductConfig(const std::string& path, ProductRecord& record,
                                             std::int32_t recordNumber = 1);

// Whether the program ends at once: no configuration file it could use at all.
constexpr bool ConfigEndsTheProgram(ConfigStatus status) {
    return status == ConfigStatus::Missing || status == ConfigStatus::NotAFile;
}

// The message for a configuration that ends the program, naming its path.
std::string ConfigUnusableText(const std::string& path, const CProductConfigRead& read);

// For NoRecord: what the file at `path` held and what to do, for the advice after the search has
// found no tablet; "" for any other status.
std::string NoRecordAdvice(const std::string& path, const CProductConfigRead& read);

// Where the program looks for its configuration: the program's folder + configRepairer.ini.
std::string DefaultConfigPath();

// The record as the device layer's inventory takes it: the model and its boot loader.
CTabletModel TabletModelOf(const ProductRecord& record);
