#include "device/virtual/VirtualTabletOptions.h"

#include <array>
#include <charconv>
#include <string_view>

namespace {

[[nodiscard]] bool ParseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    return ec == std::errc() && ptr == end && value <= max;
}

template <typename T>
[[nodiscard]] bool ParseInto(std::string_view text, std::uint64_t max, T& out) {
    std::uint64_t value = 0;
    if (!ParseUnsigned(text, max, value)) return false;
    out = static_cast<T>(value);
    return true;
}

[[nodiscard]] bool ParseFlag(std::string_view text, bool& out) {
    std::uint8_t value = 0;
    if (!ParseInto(text, 1, value)) return false;
    out = value != 0;
    return true;
}

[[nodiscard]] bool ParseProbability(std::string_view text, double& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // The negated range test also turns away NaN.
    if (ec != std::errc() || ptr != end || !(value >= 0.0 && value <= 1.0)) return false;
    out = value;
    return true;
}

// Any text but the empty one; the option text's commas already end it.
[[nodiscard]] bool ParsePath(std::string_view text, std::string& out) {
    if (text.empty()) return false;
    out = std::string(text);
    return true;
}

[[nodiscard]] bool ParseVersion(std::string_view text, std::uint8_t& major, std::uint8_t& minor) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    if (!ParseInto(text.substr(0, dot), 255, a) || !ParseInto(text.substr(dot + 1), 255, b)) {
        return false;
    }
    major = a;
    minor = b;
    return true;
}

[[nodiscard]] bool ParseDirection(std::string_view text, EFaultDirection& out) {
    if (text == "both")
        out = EFaultDirection::Both;
    else if (text == "in")
        out = EFaultDirection::In;
    else if (text == "out")
        out = EFaultDirection::Out;
    else
        return false;
    return true;
}

struct COptionKey {
    std::string_view name;
    std::string_view expected;  // what a good value looks like, for the error text
    bool (*apply)(std::string_view value, CVirtualTabletOptions& options);
};

constexpr std::uint64_t kMaxDelay = kVirtualTabletMaxDelayMs;

// clang-format off
const std::array<COptionKey, 20> kKeys = {{
    {"boot_delay_ms", "milliseconds from 0 to 60000",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseInto(v, kMaxDelay, o.bootDelayMs); }},
    {"restart_delay_ms", "milliseconds from 0 to 60000",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseInto(v, kMaxDelay, o.restartDelayMs); }},
    {"version", "MAJOR.MINOR, each from 0 to 255",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseVersion(v, o.versionMajor, o.versionMinor); }},
    {"erase_ms", "milliseconds from 0 to 60000",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseInto(v, kMaxDelay, o.eraseMs); }},
    {"program_ms", "milliseconds from 0 to 60000",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseInto(v, kMaxDelay, o.programMs); }},
    {"usb_timing", "0 or 1",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseFlag(v, o.usbTiming); }},
    {"reply_delay_ms", "milliseconds from 0 to 60000",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseInto(v, kMaxDelay, o.replyDelayMs); }},
    {"late_boot_info_ms", "milliseconds from 0 to 60000",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseInto(v, kMaxDelay, o.lateBootInfoMs); }},
    {"drop", "a probability from 0 to 1",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseProbability(v, o.drop); }},
    {"corrupt", "a probability from 0 to 1",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseProbability(v, o.corrupt); }},
    {"fault_dir", "both, in or out",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseDirection(v, o.faultDirection); }},
    {"silent", "a command code from 0 (none) to 5",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseInto(v, 5, o.silent); }},
    {"wrong_code", "a command code from 0 (none) to 5",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseInto(v, 5, o.wrongCode); }},
    {"vanish_after", "a frame count from 0 to 4294967294",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseInto(v, kVirtualTabletNeverVanish - 1, o.vanishAfter); }},
    {"bad_crc", "0 or 1",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseFlag(v, o.badCrc); }},
    {"never_boot", "0 or 1",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseFlag(v, o.neverBoot); }},
    {"absent", "0 or 1",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseFlag(v, o.absent); }},
    {"start_in_boot", "0 or 1",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseFlag(v, o.startInBoot); }},
    {"state", "a file path without commas",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParsePath(v, o.statePath); }},
    {"seed", "a whole number from 0 to 18446744073709551615",
     [](std::string_view v, CVirtualTabletOptions& o) { return ParseInto(v, UINT64_MAX, o.seed); }},
}};
// clang-format on

const char kHelp[] =
    "Virtual tablet options (--simulate=key=value,key=value):\n"
    "  boot_delay_ms=N      off the bus between application and boot-loader mode (300)\n"
    "  restart_delay_ms=N   the firmware answers the switch request and stays on the\n"
    "                       bus in application mode, taking no boot-loader frame, for\n"
    "                       N ms before it restarts; 0: it leaves at once, unanswered (0)\n"
    "  version=M.m          boot-loader version told by READ_BOOT_INFO (1.2)\n"
    "  erase_ms=N           ERASE_FLASH takes N ms (50)\n"
    "  program_ms=N         each PROGRAM_FLASH frame takes N ms (0)\n"
    "  usb_timing=0|1       1: one 64-byte report per ms each way, as a full-speed\n"
    "                       interrupt endpoint (0)\n"
    "  reply_delay_ms=N     every answer leaves N ms later (0)\n"
    "  late_boot_info_ms=N  the READ_BOOT_INFO answer alone leaves N ms later (0)\n"
    "  drop=P               each report is lost with probability P, 0 to 1 (0)\n"
    "  corrupt=P            one byte of each report changes with probability P (0)\n"
    "  fault_dir=both|in|out  which reports drop/corrupt hit: both ways, only to the\n"
    "                       program (in) or only to the tablet (out) (both)\n"
    "  silent=C             command code C is carried out but never answered (0: none)\n"
    "  wrong_code=C         command code C is carried out and answered under the code\n"
    "                       C+16, which answers nothing the program sent (0: none)\n"
    "  vanish_after=N       answers N PROGRAM_FLASH frames, then leaves the bus for good\n"
    "                       when the next one arrives (never)\n"
    "  bad_crc=0|1          1: one byte of flash is programmed wrong (0)\n"
    "  never_boot=0|1       1: never comes back after the boot-loader switch request (0)\n"
    "  absent=0|1           1: no tablet on the bus at all (0)\n"
    "  start_in_boot=0|1    1: in boot-loader mode from the start, as left by an\n"
    "                       interrupted update; overrides the mode from state= (0)\n"
    "  state=FILE           flash and mode kept in FILE between runs: read at the\n"
    "                       start when FILE exists, written back when the program\n"
    "                       ends; FILE may hold no comma (none)\n"
    "  seed=N               seed of the drop/corrupt dice; same seed, same faults (1)\n";

std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Applies one "key=value" item; `seen` marks keys already given.
[[nodiscard]] bool ApplyItem(std::string_view item, CVirtualTabletOptions& options,
                             std::array<bool, kKeys.size()>& seen, std::string& error) {
    const std::size_t equals = item.find('=');
    const std::string_view key = Trim(item.substr(0, equals));
    if (key.empty()) {
        error = item.empty() ? "empty option between commas"
                             : "option without a name in '" + std::string(item) + "'";
        return false;
    }
    if (equals == std::string_view::npos) {
        error = "option '" + std::string(key) + "' needs a value (" + std::string(key) + "=VALUE)";
        return false;
    }
    const std::string_view value = Trim(item.substr(equals + 1));
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i].name != key) continue;
        if (seen[i]) {
            error = "option '" + std::string(key) + "' given twice";
            return false;
        }
        seen[i] = true;
        if (kKeys[i].apply(value, options)) return true;
        error = "option '" + std::string(key) + "': bad value '" + std::string(value) +
                "' (expected " + std::string(kKeys[i].expected) + ")";
        return false;
    }
    error = "unknown option '" + std::string(key) + "'";
    return false;
}

}  // namespace

bool ParseVirtualTabletOptions(const std::string& text, CVirtualTabletOptions& options,
                               std::string& error) {
    options = CVirtualTabletOptions{};
    error.clear();
    if (text.empty()) return true;
    std::array<bool, kKeys.size()> seen{};
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        if (!ApplyItem(rest.substr(0, comma), options, seen, error)) {
            options = CVirtualTabletOptions{};
            return false;
        }
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 1);
    }
}

const char* VirtualTabletOptionsHelp() {
    return kHelp;
}
