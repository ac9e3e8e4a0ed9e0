#include "app/AppOptions.h"

#include <string_view>

#include "app/AppInfo.h"
#include "device/virtual/VirtualTabletOptions.h"
#include "system/InterruptRequest.h"

namespace {

// Splits "--name=value" into name and value; `hasValue` tells "--name=" from "--name".
void SplitOption(std::string_view arg, std::string_view& name, std::string_view& value,
                 bool& hasValue) {
    const std::size_t equals = arg.find('=');
    hasValue = equals != std::string_view::npos;
    name = arg.substr(0, equals);
    value = hasValue ? arg.substr(equals + 1) : std::string_view{};
}

// The options without a value; false when `name` is none of them.
bool SetFlag(std::string_view name, AppOptions& options) {
    struct Flag {
        std::string_view name;
        bool AppOptions::*member;
    };
    static constexpr Flag kFlags[] = {
        {"--help", &AppOptions::help},
        {"-h", &AppOptions::help},
        {"--version", &AppOptions::version},
        {"--cli", &AppOptions::cli},
        {"--print-config", &AppOptions::printConfig},
        {"--verbose", &AppOptions::verbose},
        {"-v", &AppOptions::verbose},
    };
    for (const Flag& flag : kFlags) {
        if (flag.name == name) {
            options.*flag.member = true;
            return true;
        }
    }
    return false;
}

}  // namespace

bool ParseAppOptions(int argc, const char* const* argv, AppOptions& options, std::string& error) {
    options = AppOptions{};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string_view name;
        std::string_view value;
        bool hasValue = false;
        SplitOption(arg, name, value, hasValue);
        if (name == "--simulate") {
            options.simulate = true;
            options.simulateOptions = value;
        } else if (name == "--trace") {
            options.trace = true;
            options.traceFile = value == "-" ? std::string_view{} : value;
        } else if (!SetFlag(name, options)) {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        } else if (hasValue) {
            error = "option '" + std::string(name) + "' takes no value";
            return false;
        }
    }
    return true;
}

std::string VersionLine() {
    return std::string(kAppName) + " " + kAppVersion;
}

std::string UsageText() {
    std::string text =
        "Usage: Mendrix [OPTIONS]\n"
        "Re-flashes the firmware of the USB pen tablet named in configRepairer.ini (beside the\n"
        "program) through the tablet's boot loader. Without --cli it opens its window.\n"
        "\n"
        "Options:\n"
        "  --cli                 run the update at once, without a window; status texts on\n"
        "                        standard output, messages on standard error\n"
        "  --simulate[=OPTIONS]  talk to the built-in virtual tablet instead of the USB bus;\n"
        "                        OPTIONS is key=value,... (see below)\n"
        "  --trace[=FILE]        log every HID report sent and received to FILE (default:\n"
        "                        standard error)\n"
        "  --print-config        print the product record of configRepairer.ini as six\n"
        "                        decimal numbers and exit\n"
        "  -v, --verbose         write the debug channel to standard error\n"
        "  --version             print the version and exit\n"
        "  -h, --help            print this text and exit\n"
        "\n"
        "Exit status:\n"
        "  0  Burn success.\n"
        "  1  Verification failed (the device's CRC differs from the image's); the new\n"
        "     firmware is not started and the tablet stays in its boot loader: run again\n"
        "  2  usage error (unknown option, bad --simulate options, trace file not writable)\n"
        "  3  configRepairer.ini not found beside the program\n"
        "  4  no tablet found (plug it in, check the cable; or its device node may not be opened)\n"
        "  5  the tablet did not come back in its boot loader (20 attempts)\n"
        "  6  no firmware image for the configured tablet model\n"
        "  7  no response from the device (the status text names the command)\n"
        "  8  the firmware image is damaged (the status text names the line and the fault);\n"
        "     nothing was sent to the tablet\n"
        "  9  no display for the window (use --cli)\n"
        "  10 the tablet went away during the update: plug it in again and run Mendrix\n"
        "  130  headless update interrupted (";
    text += InterruptSources();
    text +=
        "); standard error says what\n"
        "     the tablet is left with\n"
        "\n";
    text += VirtualTabletOptionsHelp();
    return text;
}
