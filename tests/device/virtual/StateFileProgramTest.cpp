// The built program against a virtual tablet that keeps its state in a file between runs: an
// update left unfinished by one run is finished by the next, and the flash then holds the
// image.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "StateFolder.h"
#include "app/ExitStatus.h"
#include "app/StatusTexts.h"
#include "device/virtual/TabletStateFile.h"
#include "image/HexAddress.h"
#include "tests/app/ImageFlash.h"
#include "tests/app/ProgramRun.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kProgram = MENDRIX_PROGRAM;
const std::string kConfig = MENDRIX_CONFIG_FILE;

static_assert(kFlashImageSize == kTabletFlashSize);

// Where two flashes first differ, for a failure message.
std::string FirstDifference(const Bytes& flash, const Bytes& image) {
    if (flash.size() != image.size()) return "sizes differ";
    for (std::size_t k = 0; k < flash.size(); ++k) {
        if (flash[k] != image[k]) {
            return "first difference at 0x" + std::to_string(k) +
                   " (decimal): " + std::to_string(flash[k]) + " instead of " +
                   std::to_string(image[k]);
        }
    }
    return "none";
}

class CStateFileProgram : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.Made());
        m_image = ConfiguredImageFlash(kConfig);
        ASSERT_EQ(m_image.size(), kTabletFlashSize) << "no image for " << kConfig;
        // An image of erased bytes only would pass for an update that never happened.
        ASSERT_NE(m_image, Bytes(kTabletFlashSize, kErasedByte));
    }

    // Runs `Mendrix --cli --simulate=<options>,state=<the state file>`; its exit status.
    int Run(const std::string& options, CProgramRun& run) {
        EXPECT_TRUE(run.Start(kProgram, {"--cli", "--simulate=" + options + ",state=" + m_path}));
        return run.Wait();
    }

    [[nodiscard]] CTabletState Saved() {
        CTabletState state;
        const CResult<ETabletStateRead> read = ReadTabletStateFile(m_path, state);
        EXPECT_FALSE(read.Failed()) << read.Error().Text();
        EXPECT_EQ(read.Value(), ETabletStateRead::Loaded) << m_path;
        return state;
    }

    CStateFolder m_folder;
    const std::string m_path = m_folder.Path("tablet.state");
    Bytes m_image;
};

TEST_F(CStateFileProgram, ATabletFoundInItsBootLoaderIsUpdatedAndSavedWithTheImage) {
    CProgramRun run;
    ASSERT_TRUE(run.Start(kProgram, {"--cli", "--simulate=start_in_boot=1,state=" + m_path}));
    EXPECT_EQ(run.Wait(), kExitSuccess) << run.Out() << run.Err();
    EXPECT_NE(run.Out().find(kTextBurnSuccess), std::string::npos) << run.Out();

    const CTabletState state = Saved();
    EXPECT_EQ(state.mode, EVirtualTabletMode::Application);
    EXPECT_TRUE(state.startable);
    EXPECT_TRUE(state.flash == m_image) << FirstDifference(state.flash, m_image);
}

TEST_F(CStateFileProgram, AnUpdateCutShortIsFinishedByTheNextRun) {
    {
        // The tablet is pulled out while programming: its firmware is erased and half written.
        // Which failure status it ends with is the workflow's business; it is no success.
        CProgramRun run;
        EXPECT_NE(Run("boot_delay_ms=0,vanish_after=20", run), kExitSuccess)
            << run.Out() << run.Err();
        EXPECT_EQ(run.Out().find(kTextBurnSuccess), std::string::npos) << run.Out();
        const CTabletState state = Saved();
        EXPECT_EQ(state.mode, EVirtualTabletMode::BootLoader);
        EXPECT_FALSE(state.startable);
        EXPECT_FALSE(state.flash == m_image);
    }
    {
        // never_boot: a tablet in application mode would never come back from the switch, so
        // this run succeeds only by finding it in its boot loader, as the first run left it.
        CProgramRun run;
        EXPECT_EQ(Run("boot_delay_ms=0,never_boot=1", run), kExitSuccess) << run.Out() << run.Err();
        EXPECT_NE(run.Out().find(kTextBurnSuccess), std::string::npos) << run.Out();
        const CTabletState state = Saved();
        EXPECT_EQ(state.mode, EVirtualTabletMode::Application);
        EXPECT_TRUE(state.startable);
        EXPECT_TRUE(state.flash == m_image) << FirstDifference(state.flash, m_image);
    }
}

TEST_F(CStateFileProgram, ADamagedStateFileIsAUsageErrorAndIsLeftAlone) {
    const Bytes foreign = {'[', 'P', 'r', 'o', 'd', 'u', 'c', 't', 's', ']', '\n'};
    ASSERT_TRUE(WriteBytes(m_path, foreign));
    CProgramRun run;
    EXPECT_EQ(Run("boot_delay_ms=0", run), kExitUsage) << run.Out() << run.Err();
    EXPECT_NE(run.Err().find("bad --simulate options: state file '" + m_path + "': wrong magic"),
              std::string::npos)
        << run.Err();
    EXPECT_EQ(ReadBytes(m_path), foreign);
}

// A state file whose folder cannot take it is found before anything is sent: a usage error,
// whether the tablet would have been updated or was never there, and nothing is left behind.
TEST_F(CStateFileProgram, AStateFileThatCannotBeWrittenIsRefusedAtTheStart) {
    const std::string path = m_folder.Path("missing/tablet.state");
    for (const char* options : {"boot_delay_ms=0", "absent=1"}) {
        CProgramRun run;
        ASSERT_TRUE(run.Start(kProgram,
                              {"--cli", "--simulate=" + std::string(options) + ",state=" + path}));
        EXPECT_EQ(run.Wait(), kExitUsage) << options << ": " << run.Out() << run.Err();
        EXPECT_NE(
            run.Err().find("bad --simulate options: state file '" + path + "' cannot be saved"),
            std::string::npos)
            << options << ": " << run.Err();
        EXPECT_EQ(run.Out().find(kTextBurnSuccess), std::string::npos) << options;
    }
}

}  // namespace
