#include "UsbTabletState.h"

#include "device/virtual/TabletStateFile.h"

bool LoadUsbTabletState(const CVirtualTabletOptions& options, CVirtualTablet& tablet,
                        EUsbTabletStart& start, std::string& error) {
    start = EUsbTabletStart::Application;
    if (!options.statePath.empty()) {
        CTabletState saved;
        switch (ReadTabletStateFile(options.statePath, saved, error)) {
            case ETabletStateRead::Loaded:
                tablet.Restore(saved.flash.data(), saved.startable);
                if (saved.mode == EVirtualTabletMode::BootLoader) {
                    start = EUsbTabletStart::BootLoader;
                }
                break;
            case ETabletStateRead::Missing:
                break;
            case ETabletStateRead::Damaged:
                return false;
        }
    }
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
    return WriteTabletStateFile(options.statePath, state, error);
}
