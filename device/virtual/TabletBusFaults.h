#pragma once
// The drop and corrupt faults of the tablet's bus, drawn from the seeded dice, for every
// transport of the tablet model: the in-process bus and the USB tablet lose and damage the same
// reports for the same seed and the same traffic.

#include <cstdint>

#include "device/virtual/FaultDice.h"
#include "device/virtual/VirtualTabletOptions.h"

enum class EReportFate : std::uint8_t {
    Passed,     // arrives as sent
    Corrupted,  // arrives with one byte changed
    Dropped,    // lost
};

class CTabletBusFaults {
public:
    explicit CTabletBusFaults(const CVirtualTabletOptions& options);

    // An output report from the program, `size` data bytes. Corruption hits a byte of the frame
    // in front of the 0xFF filler, one that matters.
    [[nodiscard]] EReportFate OnOutput(std::uint8_t* data, std::uint32_t size);
    // An input report of the tablet whose first `used` data bytes carry its frame.
    [[nodiscard]] EReportFate OnInput(std::uint8_t* data, std::uint32_t used);

private:
    [[nodiscard]] EReportFate Roll(bool outgoing, std::uint8_t* data, std::uint32_t used);

    const double m_drop;
    const double m_corrupt;
    const EFaultDirection m_direction;
    CFaultDice m_dice;
};
