/*
 * Turns the `--simulate=` text into option structs, either one for a single tablet or one for each
 * tablet of a bus, and holds the help text. A key table drives the parsing: an item is split at
 * its first '=', its key is looked up, and the entry's function checks and stores the value. The
 * bus parser first sorts items into the tablet count, items common to all tablets and items for
 * one tablet; it then parses the common ones once and lays each tablet's own items over a copy. A
 * failure leaves default options or an empty list behind, together with an error text.
 */
#include "device/virtual/VirtualTabletOptions.h"

#include <array>
#include <charconv>
#include <string_view>

namespace {

// Accepts plain decimal digits only: from_chars skips no spaces and takes no plus sign, nor a
// minus sign for an unsigned type. `value` may have been written even when the result is false
// ("12x" stores 12), so callers pass a local.
[[nodiscard]] bool ParseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // Three separate refusals: `ec` catches no digits or a number beyond 64 bits, `ptr == end`
    // catches trailing text, and the last test applies the option's own limit.
    return ec == std::errc() && ptr == end && value <= max;
}

// `max` must fit in T, since the cast would otherwise cut off high bits without notice. `out` is
// written only on success, so a bad value leaves the default in place.
template <typename T>
[[nodiscard]] bool ParseInto(std::string_view text, std::uint64_t max, T& out) {
    std::uint64_t value = 0;
    if (!ParseUnsigned(text, max, value)) return false;
    out = static_cast<T>(value);
    return true;
}

[[nodiscard]] bool ParseFlag(std::string_view text, bool& out) {
    std::uint8_t value = 0;
    // The limit of 1 leaves only 0 and 1; words such as "true" or "yes" are refused.
    if (!ParseInto(text, 1, value)) return false;
    out = value != 0;
    return true;
}

[[nodiscard]] bool ParseProbability(std::string_view text, double& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    double value = 0.0;
    // The fixed format takes no exponent: for "1e-1" the parse stops behind the 1, `ptr` is not at
    // the end, and the text is refused, while "0.1" passes.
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

// Splits at the first dot, so "1.2" gives 1 and 2, while "1.2.3" leaves "2.3" as the minor part
// and fails there. "1." and ".2" fail on their empty half.
[[nodiscard]] bool ParseVersion(std::string_view text, std::uint8_t& major, std::uint8_t& minor) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    if (!ParseInto(text.substr(0, dot), 255, a) || !ParseInto(text.substr(dot + 1), 255, b)) {
        return false;
    }
    // Stored only when both halves are good, so a bad minor number cannot leave a new major beside
    // an old minor.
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

// One row of the key table. `apply` is a plain function pointer, so the lambdas in the table must
// not capture anything; it returns false for a bad value, and the caller then builds the error
// from `expected`.
struct COptionKey {
    std::string_view name;
    std::string_view expected;  // what a good value looks like, for the error text
    bool (*apply)(std::string_view value, CVirtualTabletOptions& options);
};

// The table's error texts spell this limit out as 60000, so they have to change together with the
// constant.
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
    "  seed=N               seed of the drop/corrupt dice; same seed, same faults (1)\n"
    "  tablets=N            N tablets of the model on the bus, 1 to 8, tablet k at USB\n"
    "                       port 1-k with a flash of its own; every option applies to\n"
    "                       each, state=FILE keeps tablet k in FILE.k when N > 1 (1)\n"
    "  key@k=value          an option for tablet k alone, e.g. vanish_after@2=40\n";

// Strips spaces only, not tabs. The result is a view into the caller's text and must not outlive
// it.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Applies one "key=value" item; `seen` marks keys already given.
[[nodiscard]] CError ApplyItem(std::string_view item, CVirtualTabletOptions& options,
                               std::array<bool, kKeys.size()>& seen) {
    // Only the first '=' separates, so a value may contain more of them: "state=a=b" gives the
    // path "a=b". Without any '=', substr takes the whole item as the key, which lets the errors
    // below name it.
    const std::size_t equals = item.find('=');
    const std::string_view key = Trim(item.substr(0, equals));
    if (key.empty()) {
        // An item that is truly empty comes from a doubled, leading or trailing comma; "=5" or a
        // lone space has text but no key and is quoted back instead.
        return CError(item.empty() ? "empty option between commas"
                                   : "option without a name in '" + std::string(item) + "'");
    }
    if (equals == std::string_view::npos) {
        return CError("option '" + std::string(key) + "' needs a value (" + std::string(key) +
                      "=VALUE)");
    }
    // Spaces around the value are dropped too, so a state path cannot begin or end with one.
    const std::string_view value = Trim(item.substr(equals + 1));
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i].name != key) continue;
        // `seen` runs parallel to kKeys by index. It belongs to the caller, so "twice" means twice
        // within the list that the caller is working through.
        if (seen[i]) return CError("option '" + std::string(key) + "' given twice");
        seen[i] = true;
        if (kKeys[i].apply(value, options)) return {};
        return CError("option '" + std::string(key) + "': bad value '" + std::string(value) +
                      "' (expected " + std::string(kKeys[i].expected) + ")");
    }
    // The table has no `tablets` key, because the bus parser takes that item out beforehand;
    // "tablets@1=3" therefore ends here as unknown.
    return CError("unknown option '" + std::string(key) + "'");
}

}  // namespace

// Starts from the defaults whatever `options` held before, then applies the items from left to
// right. Empty text is valid and means all defaults.
CError ParseVirtualTabletOptions(const std::string& text, CVirtualTabletOptions& options) {
    options = CVirtualTabletOptions{};
    if (text.empty()) return {};
    std::array<bool, kKeys.size()> seen{};
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        if (CError error = ApplyItem(rest.substr(0, comma), options, seen); error.Failed()) {
            // Earlier items may already have been stored, so everything is set back: a caller
            // never sees half of a failed text.
            options = CVirtualTabletOptions{};
            return error;
        }
        // Tested after the item was applied, so the last item, which no comma follows, is still
        // handled; "drop=0," goes round once more and fails on the empty item.
        if (comma == std::string_view::npos) return {};
        rest.remove_prefix(comma + 1);
    }
}

// Needs two stages, because `tablets=N` may stand anywhere in the text: the loop only collects
// items, and values for single tablets are checked once the count is known. With no `tablets` item
// the result is a list of one.
CError ParseVirtualBusOptions(const std::string& text,
                              std::vector<CVirtualTabletOptions>& tablets) {
    tablets.clear();
    struct COwnItem {
        std::uint32_t tablet = 0;
        std::string name;  // "key@k", for the error texts
        std::string item;  // "key=value"
    };
    std::string common;
    std::vector<COwnItem> own;
    std::uint32_t count = 1;
    bool countGiven = false;
    std::string_view rest = text;
    // `text` does not change in the loop, so this condition only skips it for empty text; the way
    // out is the break behind the last item.
    while (!text.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t equals = item.find('=');
        const std::string_view key = Trim(item.substr(0, equals));
        // Looked for in the key alone, so an '@' inside a value, as in "state=a@b", does not make
        // the item belong to one tablet.
        const std::size_t at = key.find('@');
        // A bare "tablets" or "drop@2" without '=' falls through to the common items, where
        // ApplyItem reports the missing value.
        if (key == "tablets" && equals != std::string_view::npos) {
            const std::string_view value = Trim(item.substr(equals + 1));
            if (countGiven) return CError("option 'tablets' given twice");
            countGiven = true;
            // ParseInto lets 0 through, since it checks only the upper limit, so zero needs a test
            // of its own here and for the tablet number below.
            if (!ParseInto(value, kVirtualBusMaxTablets, count) || count == 0) {
                return CError("option 'tablets': bad value '" + std::string(value) +
                              "' (expected a tablet count from 1 to 8)");
            }
        } else if (at != std::string_view::npos && equals != std::string_view::npos) {
            COwnItem entry;
            entry.name = std::string(key);
            if (!ParseInto(key.substr(at + 1), kVirtualBusMaxTablets, entry.tablet) ||
                entry.tablet == 0) {
                return CError("option '" + entry.name + "': no tablet '" +
                              std::string(key.substr(at + 1)) +
                              "' (expected a tablet from 1 to 8)");
            }
            // Rebuilds the item without its tablet number, so that ApplyItem can look up the key:
            // "drop@2=0.5" becomes "drop=0.5". `name` keeps the form the user wrote.
            entry.item = std::string(key.substr(0, at)) + std::string(item.substr(equals));
            own.push_back(std::move(entry));
        } else if (item.empty()) {
            return CError("empty option between commas");
        } else {
            // Joined with commas again, because the single-tablet parser expects one text; its
            // check for duplicates then covers all common items.
            if (!common.empty()) common += ',';
            common += item;
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    CVirtualTabletOptions all;
    // Parsed once for all tablets, so a bad common item is reported once and before any item for a
    // single tablet.
    if (CError error = ParseVirtualTabletOptions(common, all); error.Failed()) return error;
    for (std::uint32_t k = 1; k <= count; ++k) {
        CVirtualTabletOptions options = all;
        if (count > 1 && !options.statePath.empty()) {
            // Gives each tablet a file of its own: "state=t.bin" with three tablets becomes
            // t.bin.1, t.bin.2 and t.bin.3. This comes before the tablet's own items, so a path
            // from "state@2=FILE" replaces the numbered one and is used without a suffix.
            options.statePath += "." + std::to_string(k);
        }
        // A fresh record for each tablet, not shared with the common items:
        // "erase_ms=10,erase_ms@2=20" is an override and gives tablet 2 the value 20, while giving
        // erase_ms@2 twice fails.
        std::array<bool, kKeys.size()> seen{};
        for (const COwnItem& entry : own) {
            if (entry.tablet != k) continue;
            if (const CError error = ApplyItem(entry.item, options, seen); error.Failed()) {
                tablets.clear();
                // The item as the user wrote it follows the reason: the key was "key@k".
                return CError(error.Text() + " (in '" + entry.name + "')");
            }
        }
        tablets.push_back(options);
    }
    // The loop above passes over items whose tablet lies beyond the count, so they are caught
    // here: "drop@3=1,tablets=2" fails, whereas "drop@3=1,tablets=4" is fine although the count
    // comes later.
    for (const COwnItem& entry : own) {
        if (entry.tablet > count) {
            tablets.clear();
            return CError("option '" + entry.name + "': there is no tablet " +
                          std::to_string(entry.tablet) + " among " + std::to_string(count));
        }
    }
    return {};
}

// The text has static storage, so the pointer stays valid for the whole run and the caller must
// not free it.
const char* VirtualTabletOptionsHelp() {
    return kHelp;
}
