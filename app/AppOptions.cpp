/*
 * Reads the command line from left to right into a fresh AppOptions. Each argument is split at its
 * "="; the four options that can carry a value are handled in ParseAppOptions itself, and the
 * others are looked up in the table of SetFlag. Combinations are checked after the last argument,
 * so the order of the options does not matter. The first error ends the parsing and leaves the
 * options partly filled.
 */
#include "app/AppOptions.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/AppInfo.h"

namespace {

// Splits "--name=value" into name and value; `hasValue` tells "--name=" from "--name".
void SplitOption(std::string_view arg, std::string_view& name, std::string_view& value,
                 bool& hasValue) {
    // Only the first "=" splits: "--simulate=a=1,b=2" has the value "a=1,b=2". Without one, npos
    // makes the name the whole argument.
    const std::size_t equals = arg.find('=');
    hasValue = equals != std::string_view::npos;
    name = arg.substr(0, equals);
    value = hasValue ? arg.substr(equals + 1) : std::string_view{};
}

// The options without a value; false when `name` is none of them.
bool SetFlag(std::string_view name, AppOptions& options) {
    struct Flag {
        std::string_view name;
        // A pointer to member lets one loop set whichever field the row names, so two spellings
        // can share a field.
        bool AppOptions::*member;
    };
    static constexpr Flag kFlags[] = {
        {"--help", &AppOptions::help},       {"-h", &AppOptions::help},
        {"--version", &AppOptions::version}, {"--cli", &AppOptions::cli},
        {"--list", &AppOptions::list},       {"--verify", &AppOptions::verify},
        {"--json", &AppOptions::json},       {"--print-config", &AppOptions::printConfig},
        {"--verbose", &AppOptions::verbose}, {"-v", &AppOptions::verbose},
        {"--all", &AppOptions::all},
    };
    for (const Flag& flag : kFlags) {
        if (flag.name == name) {
            // Set even when the argument carries a value; the caller then refuses it. Giving a
            // flag twice changes nothing.
            options.*flag.member = true;
            return true;
        }
    }
    return false;
}

// Options that make no sense together are refused rather than one of them ignored.
CError CheckCombination(const AppOptions& options) {
    if (options.list && options.verify) {
        return CError("--list and --verify cannot be given together");
    }
    if (options.list && !options.imageFile.empty()) {
        return CError("--list sends nothing and takes no --image");
    }
    if (options.all && !options.devicePort.empty()) {
        return CError("--all updates every tablet; --device chooses one: give one of them");
    }
    // --list needs its own test, because "--cli --list --all" would pass the second half.
    if (options.all && (options.list || !(options.cli || options.verify))) {
        return CError("--all needs --cli or --verify (--list shows every tablet already)");
    }
    if (options.json && !options.Headless()) {
        return CError("--json needs --cli, --list or --verify");
    }
    return {};
}

}  // namespace

CError ParseAppOptions(int argc, const char* const* argv, AppOptions& options) {
    options = AppOptions{};
    // The options that take one value, once each: a second one would silently win.
    std::vector<std::string_view> valued;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string_view name;
        std::string_view value;
        bool hasValue = false;
        SplitOption(arg, name, value, hasValue);
        // Compares the name without its value, so "--image=a" and "--image b" count as the same
        // option.
        if (name == "--simulate" || name == "--trace" || name == "--image" || name == "--device") {
            if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
                return CError("option '" + std::string(name) + "' is given twice: give it once");
            }
            valued.push_back(name);
        }
        if (name == "--simulate") {
            options.simulate = true;
            options.simulateOptions = value;
        } else if (name == "--trace") {
            options.trace = true;
            // Both "--trace" and "--trace=-" mean standard error. The file must follow the "=": in
            // "--trace log.txt" the second word is refused as an unknown option.
            options.traceFile = value == "-" ? std::string_view{} : value;
        } else if (name == "--image" || name == "--device") {
            // "--image FILE" or "--image=FILE", "--device PORT" or "--device=PORT". An option
            // after it is no value: it was forgotten.
            const bool image = name == "--image";
            const std::string missing =
                "option '" + std::string(name) + "' needs " + (image ? "a file" : "a USB port");
            if (!hasValue) {
                if (i + 1 >= argc || std::string_view(argv[i + 1]).rfind("--", 0) == 0) {
                    return CError(missing);
                }
                // Steps over the value so that the loop does not read it as an option.
                value = argv[++i];
            }
            // An empty value would later mean the built-in image or the first tablet, so
            // "--device=" must fail rather than pick one.
            if (value.empty()) return CError(missing);
            (image ? options.imageFile : options.devicePort) = value;
        } else if (!SetFlag(name, options)) {
            return CError("unknown option '" + std::string(arg) + "'");
        } else if (hasValue) {
            return CError("option '" + std::string(name) + "' takes no value");
        }
    }
    return CheckCombination(options);
}

std::string VersionLine() {
    return std::string(kAppName) + " " + kAppVersion;
}
