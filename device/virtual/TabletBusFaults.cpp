/*
 * Decides the fate of one report at a time: the direction filter comes first, then the drop roll,
 * then the corrupt roll. Both directions draw from one dice sequence, so the order of the calls
 * and of the draws is part of what a seed reproduces.
 */
#include "device/virtual/TabletBusFaults.h"

namespace {

constexpr std::uint8_t kReportFiller = 0xFF;

}  // namespace

CTabletBusFaults::CTabletBusFaults(const CVirtualTabletOptions& options)
    : m_drop(options.drop),
      m_corrupt(options.corrupt),
      m_direction(options.faultDirection),
      m_dice(options.seed) {}

EReportFate CTabletBusFaults::OnOutput(std::uint8_t* data, std::uint32_t size) {
    std::uint32_t used = size;
    while (used > 0 && data[used - 1] == kReportFiller) --used;
    // A report of nothing but filler has no frame to aim at, so the whole report becomes the
    // target.
    return Roll(true, data, used == 0 ? size : used);
}

EReportFate CTabletBusFaults::OnInput(std::uint8_t* data, std::uint32_t used) {
    return Roll(false, data, used);
}

EReportFate CTabletBusFaults::Roll(bool outgoing, std::uint8_t* data, std::uint32_t used) {
    const bool hit =
        m_direction == EFaultDirection::Both ||
        (outgoing ? m_direction == EFaultDirection::Out : m_direction == EFaultDirection::In);
    if (!hit) return EReportFate::Passed;
    if (m_dice.Chance(m_drop)) return EReportFate::Dropped;
    if (!m_dice.Chance(m_corrupt) || used == 0) return EReportFate::Passed;
    const std::uint32_t at = m_dice.Below(used);
    // The XOR value is 1 to 255, never 0, so a corrupted byte always differs from the original.
    data[at] = static_cast<std::uint8_t>(data[at] ^ (1 + m_dice.Below(255)));
    return EReportFate::Corrupted;
}
