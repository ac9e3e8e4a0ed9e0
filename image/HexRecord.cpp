#include "image/HexRecord.h"

int MeasureHexRecord(const char* line) {
    if (line[0] != ':') return kNoRecord;
    int count = 0;
    // A pair with a NUL in it ends the record; the NUL may only follow a whole pair or the LF.
    for (const char* pair = line + 1; pair[0] != '\0'; pair += 2) {
        if (pair[1] == '\0') return pair[0] == '\n' ? count : kNoRecord;
        if (HexDigitValue(pair[0]) < 0 || HexDigitValue(pair[1]) < 0) return kNoRecord;
        if (count == static_cast<int>(kRecordBufferSize)) return kNoRecord;
        ++count;
    }
    return count;
}

void DecodeHexRecord(const char* line, int count, std::uint8_t* destination) {
    const char* pair = line + 1;
    for (int i = 0; i < count; ++i, pair += 2) {
        destination[i] =
            static_cast<std::uint8_t>((HexDigitValue(pair[0]) << 4) | HexDigitValue(pair[1]));
    }
}
