/*
 * Carries out one boot-loader command per call on the flash model and returns the action the
 * caller has to take, with answer bytes filled in when that action is Reply. Execute picks the
 * command by the first payload byte and hands erase, program and CRC work to private helpers,
 * which share the flash, the record address bases and the counters. The silent and wrong_code
 * faults are applied last, once the command has taken effect.
 */
#include "device/virtual/VirtualTablet.h"

namespace {

// Puts the value together byte by byte, so neither the host's byte order nor the pointer's
// alignment matters: 00 00 00 1D gives 0x1D000000.
std::uint32_t ReadLe32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

CVirtualTablet::CVirtualTablet(const CVirtualTabletOptions& options) : m_options(options) {
    // Armed before the first frame, so that the fault also hits a program that writes without
    // erasing; Erase arms it again for the next image.
    if (m_options.badCrc) m_flash.SpoilNextWrite();
}

void CVirtualTablet::Restore(const std::uint8_t* flash, bool startable) {
    m_flash.Restore(flash);
    m_startable = startable;
}

void CVirtualTablet::Restart() {
    m_records.Reset();
}

std::uint32_t CVirtualTablet::DurationMs(std::uint8_t code) const {
    if (code == kTabletEraseFlash) return m_options.eraseMs;
    if (code == kTabletProgramFlash) return m_options.programMs;
    return 0;
}

ETabletAction CVirtualTablet::Execute(const std::uint8_t* payload, std::uint16_t length,
                                      std::uint8_t* reply, std::uint8_t& replyLength) {
    replyLength = 0;
    if (length == 0) return Refuse();
    const std::uint8_t code = payload[0];
    ETabletAction action = ETabletAction::Reply;
    // Filled in before the command is known to be good, so `reply` and `replyLength` mean
    // something only when the result is Reply.
    reply[0] = code;
    replyLength = 1;
    switch (code) {
        case kTabletReadBootInfo:
            reply[1] = m_options.versionMajor;
            reply[2] = m_options.versionMinor;
            replyLength = 3;
            break;
        case kTabletEraseFlash:
            Erase();
            break;
        case kTabletProgramFlash:
            action = Program(payload + 1, static_cast<std::uint16_t>(length - 1));
            break;
        case kTabletReadCrc:
            action = ReadCrc(payload, length, reply, replyLength);
            break;
        case kTabletRunApplication:
            m_startable = true;
            return ETabletAction::RunApplication;
        default:
            // Code 0 ends here, which is why 0 in silent and wrong_code matches no command.
            return Refuse();
    }
    // A silent command is carried out all the same; only its answer never leaves.
    if (action == ETabletAction::Reply && code == m_options.silent) return ETabletAction::None;
    // A well-formed answer under a code that answers nothing the program sent.
    if (action == ETabletAction::Reply && code == m_options.wrongCode) {
        reply[0] = static_cast<std::uint8_t>(code + kWrongCodeOffset);
    }
    return action;
}

ETabletAction CVirtualTablet::Refuse() {
    ++m_refusedFrames;
    return ETabletAction::None;
}

void CVirtualTablet::Erase() {
    m_flash.Erase();
    m_startable = false;
    m_records.Reset();
    if (m_options.badCrc) m_flash.SpoilNextWrite();
}

ETabletAction CVirtualTablet::Program(const std::uint8_t* records, std::uint16_t length) {
    // Only written frames are counted, and this test comes before the record check: with
    // vanish_after=2 two frames are written and the next one, good or damaged, makes the tablet
    // leave.
    if (m_programFrames >= m_options.vanishAfter) return ETabletAction::Vanish;
    // A frame with any damaged record is not written at all; the program sends it again.
    if (!CTabletRecordWriter::Check(records, length)) return Refuse();
    m_records.Apply(records, length, m_flash);
    ++m_programFrames;
    return ETabletAction::Reply;
}

ETabletAction CVirtualTablet::ReadCrc(const std::uint8_t* payload, std::uint16_t length,
                                      std::uint8_t* reply, std::uint8_t& replyLength) {
    // Code, start and count fill bytes 0 to 8; the program's own CRC behind them is not read, so a
    // request without it is answered too.
    if (length < kReadCrcRequestMin) return Refuse();
    const std::uint32_t start = ReadLe32(payload + 1);
    const std::uint32_t count = ReadLe32(payload + 5);
    // No range longer than the whole flash is worth a CRC; it would only keep the tablet busy.
    if (count > kTabletFlashSize) return Refuse();
    const std::uint16_t crc = m_flash.Crc(start, count);
    reply[1] = static_cast<std::uint8_t>(crc & 0xFF);
    reply[2] = static_cast<std::uint8_t>(crc >> 8);
    replyLength = 3;
    return ETabletAction::Reply;
}
