#pragma once
// The product configuration: configRepairer.ini beside the program, section [Products], key 1,
// six comma-separated numbers forming one ProductRecord.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/ProductRecord.h"
#include "device/TabletInventory.h"

constexpr const char* kConfigFileName = "configRepairer.ini";
constexpr const char* kConfigSection = "Products";
// The value buffer of the profile read: at most 255 characters of the value are taken.
constexpr std::size_t kConfigValueBufferSize = 256;

enum class ConfigStatus {
    Loaded,   // the file (or a directory of that name) exists; the record holds what it says
    Missing,  // no such path: the program does no work
};

// One token's number: leading blanks, an optional sign, then 0x/0X hex digits, 0 and octal
// digits, or decimal digits; conversion stops at the first character that does not fit; no
// digits give 0; a value beyond the 32-bit signed range gives the nearest limit.
std::int32_t ParseConfigNumber(std::string_view token);

// The record of one value: token k is the text after the (k-1)-th comma; missing tokens are
// empty (0); text after a sixth comma is ignored.
ProductRecord ParseProductValue(std::string_view value);

// Reads record `recordNumber` of the file at `path`. Missing: the record is left untouched.
[[nodiscard]] ConfigStatus LoadProductConfig(const std::string& path, ProductRecord& record,
                                             std::int32_t recordNumber = 1);

// Where the program looks for its configuration: the program's folder + configRepairer.ini.
std::string DefaultConfigPath();

// The record as the device layer's inventory takes it: the model and its boot loader.
CTabletModel TabletModelOf(const ProductRecord& record);
