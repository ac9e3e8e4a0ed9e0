/*
 * Carries the tablet's flash, startable flag and mode from one run to the next through the state
 * file. Loading fills the model first and then picks the starting place; saving reads flash and
 * flag back from the model, while the caller supplies the mode. Without a state path both skip the
 * file and succeed.
 */
#include "UsbTabletState.h"

#include "device/virtual/TabletStateFile.h"

bool LoadUsbTabletState(const CVirtualTabletOptions& options, CVirtualTablet& tablet,
                        EUsbTabletStart& start, std::string& error) {
    start = EUsbTabletStart::Application;
    if (!options.statePath.empty()) {
        CTabletState saved;
        const CResult<ETabletStateRead> read = ReadTabletStateFile(options.statePath, saved);
        if (read.Failed()) {
            error = read.Error().Text();
            return false;
        }
        switch (read.Value()) {
            case ETabletStateRead::Loaded:
                tablet.Restore(saved.flash.data(), saved.startable);
                if (saved.mode == EVirtualTabletMode::BootLoader) {
                    start = EUsbTabletStart::BootLoader;
                }
                break;
            case ETabletStateRead::Missing:
                break;
        }
    }
    // The later test wins: absent over startInBoot, and that over the saved mode. Flash restored
    // above stays in the model even when the start is Off.
    if (options.startInBoot) start = EUsbTabletStart::BootLoader;
    // Plugged in at once, unless there is no tablet at all.
    if (options.absent) start = EUsbTabletStart::Off;
    return true;
}

bool SaveUsbTabletState(const CVirtualTabletOptions& options, const CVirtualTablet& tablet,
                        bool inBootLoader, std::string& error) {
    if (options.statePath.empty()) return true;
    CTabletState state;
    state.mode = inBootLoader ? EVirtualTabletMode::BootLoader : EVirtualTabletMode::Application;
    state.startable = tablet.ApplicationStartable();
    state.flash.assign(tablet.Flash().Bytes(), tablet.Flash().Bytes() + kTabletFlashSize);
    const CError written = WriteTabletStateFile(options.statePath, state);
    error = written.Text();
    return !written.Failed();
}
