// Mendrix: re-flashes a USB pen tablet through its boot loader, with a window or (--cli)
// without one.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Advice.h"
#include "app/AppOptions.h"
#include "app/CommandLineDocs.h"
#include "app/ExitStatus.h"
#include "app/PlatformStack.h"
#include "app/ProductConfig.h"
#include "app/ProgramFaces.h"
#include "app/StatusTexts.h"
#include "app/cli/FaceReport.h"
#include "base/DebugOutput.h"
#include "base/Error.h"
#include "image/HexFile.h"
#include "image/ImageCheck.h"
#include "imagelib/Tolvane.h"
#include "system/FileGuard.h"
#include "system/InterruptRequest.h"
#include "system/LibrarySearch.h"
#include "system/ProgramFolder.h"
#include "system/StandardOutputs.h"
#include "system/StandardStreams.h"

namespace {

int PrintConfig(const std::string& configPath) {
    ProductRecord r;
    const CProductConfigRead config = ReadProductConfig(configPath, r);
    if (ConfigEndsTheProgram(config.status)) {
        std::fprintf(stderr, "Mendrix: %s\nMendrix looked for it at %s.\n",
                     ConfigUnusableText(configPath, config).c_str(), configPath.c_str());
        return kExitConfigMissing;
    }
    if (config.status == ConfigStatus::NoRecord) {
        std::fprintf(stderr, "Mendrix: %s holds no product record: %s.\n", configPath.c_str(),
                     config.detail.c_str());
        return kExitConfigMissing;
    }
    std::printf("%d,%d,%d,%d,%d,%d\n", r.vendorId, r.productId, r.interfaceNumber, r.bootVendorId,
                r.bootProductId, r.bootInterfaceNumber);
    // The record as read, and beside it what in it looks mistyped.
    for (const std::string& typo : config.typos)
        std::fprintf(stderr, "Mendrix: %s: %s.\n", configPath.c_str(), typo.c_str());
    return kExitSuccess;
}

// A command line the program cannot run: said on standard error, with where to look.
int UsageError(const CError& error) {
    std::fprintf(stderr, "Mendrix: %s\nTry 'Mendrix --help'.\n", error.Text().c_str());
    return kExitUsage;
}

// Reads and checks the user's image file before anything else happens: a file that cannot be
// written whole is refused before a tablet is even looked for. kExitSuccess when it is good.
int LoadImageFile(const AppOptions& options, CFaceRequest& request) {
    request.imageName = options.imageFile;
    CAdviceContext context;
    context.imageFile = options.imageFile;
    CFirmwareImage image;
    if (const CError error = ReadFirmwareFile(options.imageFile, image); error.Failed()) {
        return ReportEarlyEnding(
            options.json, kExitNoImage, "no-image",
            "Cannot read the firmware image " + options.imageFile + ": " + error.Text() + ".",
            AdviceFor(UpdateOutcome::NoImage, context));
    }
    if (!image.Whole()) {
        return ReportEarlyEnding(options.json, kExitBadImage, "bad-image",
                                 DamagedImageText(image.Verdict(), options.imageFile),
                                 AdviceFor(UpdateOutcome::BadImage, context));
    }
    request.image = std::make_shared<const CFirmwareImage>(std::move(image));
    return kExitSuccess;
}

// The files no output of the program may overwrite, whichever path names them.
std::vector<CGuardedFile> GuardedFiles(const AppOptions& options, const std::string& configPath) {
    std::vector<CGuardedFile> guarded = {
        {configPath, "the configuration"},
        {ProgramPath(), "the program itself"},
        {ModulePath(reinterpret_cast<const void*>(&Kro_GetSupportDeviceList)),
         "the program's image library"},
    };
    if (!options.imageFile.empty()) guarded.push_back({options.imageFile, "the firmware image"});
    return guarded;
}

// The faces' problems with the outputs after the face has returned (the window, the list, a
// headless face that ended before its update): on standard error, unless --json keeps it clean.
int ReportOutputs(CPlatformStack& stack, const AppOptions& options, int status) {
    const COutputsReport outputs = stack.Finish();
    for (const COutputProblem& problem : outputs.problems)
        ReportMessage(options.json, problem.text, "");
    // The tablet's outcome keeps its status: a state file that could not be saved is reported
    // beside it (its folder was found writable at the start).
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything can load a library: system libraries from the system folder only.
    (void)RestrictLibrarySearch();
    // Then, before anything is opened: closed standard streams get the null device, and a reader
    // that goes away no longer ends the program.
    GuardStandardStreams();
    // Declared before everything that writes through the output writers, so that it is the last
    // to go: every way out of main gives their queued lines a last chance, bounded.
    const CStandardLinesLastChance lastChance;
    AppOptions options;
    if (const CError error = ParseAppOptions(argc, argv, options); error.Failed()) {
        return UsageError(error);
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
    SendDebugOutputToStandardLines();
    // An update, with or without its window, answers interrupt requests in order from here on,
    // never by dying.
    if (!options.list) InstallInterruptHandlers();
    CFaceRequest request;
    request.configPath = DefaultConfigPath();
    request.verify = options.verify;
    request.json = options.json;
    request.devicePort = options.devicePort;
    request.all = options.all;
    if (options.printConfig) return PrintConfig(request.configPath);
    if (!options.imageFile.empty()) {
        const int status = LoadImageFile(options, request);
        if (status != kExitSuccess) return status;
    }

    CPlatformStack stack;
    if (const CError error = stack.Build(options, GuardedFiles(options, request.configPath));
        error.Failed()) {
        return UsageError(error);
    }
    request.finishOutputs = [&stack] { return stack.Finish(); };
    int status = kExitSuccess;
    if (options.list) {
        status = RunListFace(stack.Platform(), request);
    } else if (options.Headless()) {
        status = RunCliFace(stack.Platform(), request);
    } else {
        status = RunWindowFace(argc, argv, stack.Platform(), request);
    }
    // Nothing left to report when the face has closed the outputs itself.
    return ReportOutputs(stack, options, status);
}
