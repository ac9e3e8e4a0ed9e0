// The headless face: reads the configuration, runs one update, maps its outcome to the exit
// status.

#include <cstdio>

#include "app/ExitStatus.h"
#include "app/ProductConfig.h"
#include "app/ProgramFaces.h"
#include "app/StatusTexts.h"
#include "app/cli/HeadlessUpdate.h"
#include "system/ConsoleKind.h"
#include "system/InterruptRequest.h"

int RunCliFace(IHidPlatform& platform, const std::string& configPath) {
    ProductRecord product;
    if (LoadProductConfig(configPath, product) == ConfigStatus::Missing) {
        std::fprintf(stderr, "Mendrix: %s\nMendrix looked for it at %s.\n", kTextConfigMissingBox,
                     configPath.c_str());
        return kExitConfigMissing;
    }
    InstallInterruptHandlers();
    CHeadlessUpdate update(platform, product, stdout, stderr, StandardOutputKind());
    update.SetConfigPath(configPath);
    return ExitStatusOf(update.Run());
}
