// Arbitrary bytes through the virtual tablet's own frame reader, and arbitrary option strings
// through its option parser.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Crc16.h"
#include "device/virtual/TabletFrameReader.h"
#include "device/virtual/VirtualTabletOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CTabletFrameReader reader;
    for (std::size_t i = 0; i < size; ++i) {
        if (reader.Push(data[i]) == EFrameEvent::Complete) {
            if (reader.PayloadLength() == 0 || reader.PayloadLength() > kTabletFrameCapacity) {
                std::abort();
            }
        }
    }
    CVirtualTabletOptions options;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A refused text names its fault and leaves the defaults.
    const CError error = ParseVirtualTabletOptions(text, options);
    if (error.Failed() && (error.Text().empty() || !options.statePath.empty())) std::abort();
    return 0;
}
