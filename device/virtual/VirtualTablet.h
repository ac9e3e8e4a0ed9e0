#pragma once
// The boot loader of the virtual tablet: carries out one command frame at a time on its flash
// and says what to answer. Knows nothing of time, threads or the bus; CVirtualTabletPlatform
// feeds it frames under its lock and decides when answers travel.

#include <cstdint>

#include "device/virtual/TabletFlash.h"
#include "device/virtual/TabletRecordWriter.h"
#include "device/virtual/VirtualTabletOptions.h"

constexpr std::uint8_t kTabletReadBootInfo = 1;
constexpr std::uint8_t kTabletEraseFlash = 2;
constexpr std::uint8_t kTabletProgramFlash = 3;
constexpr std::uint8_t kTabletReadCrc = 4;
constexpr std::uint8_t kTabletRunApplication = 5;

// READ_CRC request: code, start address (4, LE), length (4, LE), the program's CRC (2).
constexpr std::uint16_t kReadCrcRequestMin = 9;
// The longest answer: READ_BOOT_INFO, code and two version bytes.
constexpr std::uint8_t kTabletReplyMax = 3;
// wrong_code: the answer carries the command's code plus this.
constexpr std::uint8_t kWrongCodeOffset = 16;

enum class ETabletAction : std::uint8_t {
    None,            // nothing goes back (bad request, unknown code, or a silent command)
    Reply,           // the answer is in the reply buffer
    RunApplication,  // leave the bus and start the application
    Vanish,          // leave the bus for good
};

class CVirtualTablet {
public:
    explicit CVirtualTablet(const CVirtualTabletOptions& options);

    // Puts back what a tablet keeps while unplugged: its flash (kTabletFlashSize bytes) and
    // whether its application firmware can be started.
    void Restore(const std::uint8_t* flash, bool startable);

    // Power-up of the boot loader: the record address bases start from zero.
    void Restart();

    // Carries out `payload` (command code and data). For Reply, the answer's payload is in
    // `reply` (room for kTabletReplyMax bytes) and its length in `replyLength`.
    [[nodiscard]] ETabletAction Execute(const std::uint8_t* payload, std::uint16_t length,
                                        std::uint8_t* reply, std::uint8_t& replyLength);

    // How long the command keeps the tablet busy before it answers.
    [[nodiscard]] std::uint32_t DurationMs(std::uint8_t code) const;

    const CTabletFlash& Flash() const { return m_flash; }
    // Whether the boot loader may start the application: not once ERASE_FLASH has run (the
    // firmware is gone or half written), again once RUN_APPLICATION has.
    [[nodiscard]] bool ApplicationStartable() const { return m_startable; }
    std::uint32_t ProgramFrames() const { return m_programFrames; }
    // Good frames turned away: bad records, unknown codes, short or oversized READ_CRC.
    std::uint32_t RefusedFrames() const { return m_refusedFrames; }

    // A boot-loader frame reached the application firmware, which takes it for something else
    // (a real one might act on it); the model only counts it, so that tests can prove none did.
    void ReceivedInApplication() { ++m_applicationFrames; }
    std::uint32_t ApplicationFrames() const { return m_applicationFrames; }

private:
    [[nodiscard]] ETabletAction Refuse();
    [[nodiscard]] ETabletAction Program(const std::uint8_t* records, std::uint16_t length);
    [[nodiscard]] ETabletAction ReadCrc(const std::uint8_t* payload, std::uint16_t length,
                                        std::uint8_t* reply, std::uint8_t& replyLength);
    void Erase();

    CVirtualTabletOptions m_options;
    CTabletFlash m_flash;
    CTabletRecordWriter m_records;
    bool m_startable = true;  // a new tablet comes with working firmware
    std::uint32_t m_programFrames = 0;
    std::uint32_t m_refusedFrames = 0;
    std::uint32_t m_applicationFrames = 0;
};
