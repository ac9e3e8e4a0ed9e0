// The Windows side of the system folder: the program's folder, the console control events that
// end a headless update, and what standard output is.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/StatusTexts.h"
#include "app/cli/HeadlessUpdate.h"
#include "device/virtual/VirtualTabletOptions.h"
#include "device/virtual/VirtualTabletPlatform.h"
#include "system/ConsoleKind.h"
#include "system/InterruptRequest.h"
#include "system/ProgramFolder.h"
#include "system/windows/ConsoleControl.h"
#include "tests/device/WaitUntil.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(WinSystem, ProgramFolderHoldsTheRunningProgram) {
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    EXPECT_EQ(std::string(path).rfind(folder, 0), 0u) << path;
    EXPECT_EQ(std::string(path).find('\\', folder.size()), std::string::npos) << path;
}

TEST(WinSystem, StandardOutputOfATestRunIsNoConsole) {
    // CTest captures the output through a pipe.
    EXPECT_EQ(StandardOutputKind(), EConsoleKind::Lines);
}

TEST(WinSystem, OtherConsoleEventsAreLeftToTheNextHandler) {
    EXPECT_FALSE(OnConsoleControl(0x1234));
}

// Ctrl-C on the console while the tablet is written: the update stops in order and says what
// the tablet is left with, as on Linux. (Last in this file: the flag stays raised.)
TEST(WinSystem, CtrlCWhileProgrammingEndsTheUpdateInOrder) {
    CVirtualTabletOptions options;
    ASSERT_EQ(ParseVirtualTabletOptions("boot_delay_ms=0,program_ms=5", options).Text(), "");
    auto created = CVirtualTabletPlatform::Create(options);
    ASSERT_EQ(created.Error().Text(), "");
    const std::unique_ptr<CVirtualTabletPlatform> tablet = std::move(created.Value());
    ASSERT_NE(tablet, nullptr);
    CTempFolder folder;
    ASSERT_TRUE(folder.Made());
    std::FILE* out = std::fopen(folder.Path("out.txt").c_str(), "w+b");
    std::FILE* err = std::fopen(folder.Path("err.txt").c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    ProductRecord product{MENDRIX_VENDOR_ID, MENDRIX_PRODUCT_ID_1,    2,
                          MENDRIX_VENDOR_ID, MENDRIX_BOOT_PRODUCT_ID, 0};
    UpdateOutcome outcome = UpdateOutcome::None;
    {
        CHeadlessUpdate update(*tablet, product, out, err, EConsoleKind::Lines);
        std::thread console([&] {
            // The console's handler thread, once programming is under way.
            if (WaitUntil([&] {
                    std::int32_t done = 0, total = 0;
                    update.Engine().GetProgress(done, total);
                    return total > 1 && done > 10;
                })) {
                EXPECT_TRUE(OnConsoleControl(CTRL_C_EVENT));
            }
        });
        outcome = update.Run();
        console.join();
    }
    EXPECT_TRUE(InterruptRequested());
    EXPECT_EQ(outcome, UpdateOutcome::Interrupted);
    std::fflush(err);
    std::rewind(err);
    char text[2048] = {};
    text[std::fread(text, 1, sizeof text - 1, err)] = '\0';
    EXPECT_NE(std::string(text).find("Update interrupted."), std::string::npos) << text;
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
