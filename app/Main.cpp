// Mendrix: re-flashes a USB pen tablet through its boot loader, with a window or (--cli)
// without one.

#include <cstdio>
#include <string>

#include "app/AppOptions.h"
#include "app/ExitStatus.h"
#include "app/PlatformStack.h"
#include "app/ProductConfig.h"
#include "app/ProgramFaces.h"
#include "app/StatusTexts.h"
#include "image/DebugOutput.h"

namespace {

int PrintConfig(const std::string& configPath) {
    ProductRecord r;
    if (LoadProductConfig(configPath, r) == ConfigStatus::Missing) {
        std::fprintf(stderr, "Mendrix: %s\nMendrix looked for it at %s.\n", kTextConfigMissingBox,
                     configPath.c_str());
        return kExitConfigMissing;
    }
    std::printf("%d,%d,%d,%d,%d,%d\n", r.vendorId, r.productId, r.interfaceNumber, r.bootVendorId,
                r.bootProductId, r.bootInterfaceNumber);
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    AppOptions options;
    std::string error;
    if (!ParseAppOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "Mendrix: %s\nTry 'Mendrix --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitSuccess;
    }
    if (options.version) {
        std::printf("%s\n", VersionLine().c_str());
        return kExitSuccess;
    }
    SetDebugOutputEnabled(options.verbose);
    const std::string configPath = DefaultConfigPath();
    if (options.printConfig) return PrintConfig(configPath);

    CPlatformStack stack;
    if (!stack.Build(options, error)) {
        std::fprintf(stderr, "Mendrix: %s\nTry 'Mendrix --help'.\n", error.c_str());
        return kExitUsage;
    }
    const int status = options.cli ? RunCliFace(stack.Platform(), configPath)
                                   : RunWindowFace(argc, argv, stack.Platform(), configPath);
    if (!stack.Finish(error)) {
        std::fprintf(stderr, "Mendrix: %s\n", error.c_str());
        // A failed update keeps its own status; the lost state file must not pass as success.
        return status == kExitSuccess ? kExitUsage : status;
    }
    return status;
}
