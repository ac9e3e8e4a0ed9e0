// Arbitrary configRepairer.ini text: the profile reader never writes past its buffer and the
// record parser takes whatever value it finds.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/ProductConfig.h"
#include "app/ProfileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    char value[256];
    std::memset(value, 0x5A, sizeof value);
    const std::size_t length =
        ReadProfileStringFromText(text, "Products", "1", value, sizeof value);
    if (length > 255 || value[length] != '\0') std::abort();
    (void)ParseProductValue(std::string_view(value, length));
    (void)ParseProductValue(text);
    return 0;
}
