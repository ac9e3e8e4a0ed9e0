// Mendrix: re-flashes a USB pen tablet through its boot loader, with a window or (--cli)
// without one.

#include <cstdio>
#include <string>

#include "app/Advice.h"
#include "app/AppOptions.h"
#include "app/CommandLineDocs.h"
#include "app/ExitStatus.h"
#include "app/PlatformStack.h"
#include "app/ProductConfig.h"
#include "app/ProgramFaces.h"
#include "app/StatusTexts.h"
#include "app/cli/FaceReport.h"
#include "image/DebugOutput.h"
#include "image/HexFile.h"
#include "image/ImageCheck.h"
#include "system/LibrarySearch.h"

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

// Reads and checks the user's image file before anything else happens: a file that cannot be
// written whole is refused before a tablet is even looked for. kExitSuccess when it is good.
int LoadImageFile(const AppOptions& options, CFaceRequest& request) {
    request.imageName = options.imageFile;
    CAdviceContext context;
    context.imageFile = options.imageFile;
    std::string error;
    if (!ReadHexFile(options.imageFile, request.imageLines, error)) {
        return ReportEarlyEnding(
            options.json, kExitNoImage, "no-image",
            "Cannot read the firmware image " + options.imageFile + ": " + error + ".",
            AdviceFor(UpdateOutcome::NoImage, context));
    }
    const CImageCheckResult check = CheckHexImage(request.imageLines);
    if (!check.Ok()) {
        return ReportEarlyEnding(options.json, kExitBadImage, "bad-image",
                                 DamagedImageText(check, options.imageFile),
                                 AdviceFor(UpdateOutcome::BadImage, context));
    }
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything can load a library: system libraries from the system folder only.
    (void)RestrictLibrarySearch();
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
    CFaceRequest request;
    request.configPath = DefaultConfigPath();
    request.verify = options.verify;
    request.json = options.json;
    if (options.printConfig) return PrintConfig(request.configPath);
    if (!options.imageFile.empty()) {
        const int status = LoadImageFile(options, request);
        if (status != kExitSuccess) return status;
    }

    CPlatformStack stack;
    if (!stack.Build(options, error)) {
        std::fprintf(stderr, "Mendrix: %s\nTry 'Mendrix --help'.\n", error.c_str());
        return kExitUsage;
    }
    int status = kExitSuccess;
    if (options.list) {
        status = RunListFace(stack.Platform(), request);
    } else if (options.Headless()) {
        status = RunCliFace(stack.Platform(), request);
    } else {
        status = RunWindowFace(argc, argv, stack.Platform(), request);
    }
    if (!stack.Finish(error)) {
        std::fprintf(stderr, "Mendrix: %s\n", error.c_str());
        // A failed update keeps its own status; the lost state file must not pass as success.
        return status == kExitSuccess ? kExitUsage : status;
    }
    return status;
}
