// The virtual tablet's state file: what is written is read back, its layout is the one
// documented, and every kind of damage is refused with the file's name and what is wrong.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "StateFolder.h"
#include "device/virtual/TabletStateFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TabletStateFile, ReadsBackWhatWasWritten) {
    // Both modes with both flag values, so neither field can be derived from the other when the
    // file is read.
    const struct {
        EVirtualTabletMode mode;
        bool startable;
    } cases[] = {
        {EVirtualTabletMode::Application, true},
        {EVirtualTabletMode::BootLoader, false},
        {EVirtualTabletMode::BootLoader, true},
        {EVirtualTabletMode::Application, false},
    };
    CStateFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path("tablet.state");
    for (const auto& c : cases) {
        const CTabletState written = PatternState(c.mode, c.startable);
        // The same file each time: every write replaces the one before.
        const CError error = WriteTabletStateFile(path, written);
        ASSERT_FALSE(error.Failed()) << error.Text();
        // A write goes through a temporary file beside the target; finding the one name shows that
        // it is gone after success.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"tablet.state"});
        EXPECT_EQ(std::filesystem::file_size(path), kTabletStateFileSize);

        CTabletState read;
        // Leaves the state without flash, so the bytes compared below must have come from the
        // file.
        read.flash.clear();
        const CResult<ETabletStateRead> result = ReadTabletStateFile(path, read);
        ASSERT_FALSE(result.Failed()) << result.Error().Text();
        ASSERT_EQ(result.Value(), ETabletStateRead::Loaded);
        EXPECT_EQ(read.mode, c.mode);
        EXPECT_EQ(read.startable, c.startable);
        // Compared inside EXPECT_TRUE, so a mismatch reports false and does not print flash bytes.
        EXPECT_TRUE(read.flash == written.flash);
    }
}

// Other programs (soak drivers, scripts) read the file by its documented layout.
TEST(TabletStateFile, HeaderIsLaidOutAsDocumented) {
    CStateFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path("tablet.state");
    const CError error =
        WriteTabletStateFile(path, PatternState(EVirtualTabletMode::BootLoader, true));
    ASSERT_FALSE(error.Failed()) << error.Text();
    const Bytes bytes = ReadBytes(path);
    // Spelled out in numbers, not taken from the code's own constant, so that a change of the
    // layout fails here.
    ASSERT_EQ(bytes.size(), 16u + 5u * 1024u * 1024u);
    const Bytes header(bytes.begin(), bytes.begin() + 16);
    // Eight bytes of magic, then the version as two bytes with the low one first, the mode (2 is
    // the boot loader), the startable flag, and the flash length as four bytes with the low one
    // first: 00 00 50 00 is 0x500000, or 5242880.
    const Bytes expected = {'M', 'X', 'T', 'A', 'B',  'L',  'E',  'T',
                            1,   0,   2,   1,   0x00, 0x00, 0x50, 0};
    EXPECT_EQ(header, expected);
    const Bytes flash = PatternFlash();
    // The first and last bytes show that flash follows the header directly and ends the file; the
    // round trip above compares the rest.
    EXPECT_EQ(bytes[16], flash[0]);
    EXPECT_EQ(bytes.back(), flash.back());
}

TEST(TabletStateFile, AMissingFileMeansAFreshTablet) {
    CStateFolder folder;
    ASSERT_TRUE(folder.Made());
    CTabletState state;
    // Set to something other than the default, so that a reader which reset the state would be
    // noticed. A missing file is no failure, and the caller's state stays as it was.
    state.mode = EVirtualTabletMode::BootLoader;
    const CResult<ETabletStateRead> read = ReadTabletStateFile(folder.Path("none"), state);
    EXPECT_FALSE(read.Failed()) << read.Error().Text();
    EXPECT_EQ(read.Value(), ETabletStateRead::Missing);
    EXPECT_EQ(state.mode, EVirtualTabletMode::BootLoader);
    EXPECT_TRUE(state.flash.empty());
}

struct CDamageCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* says;  // the error names the file and says this
};

TEST(TabletStateFile, RefusesDamagedFilesSayingWhatIsWrong) {
    // A whole file is 16 + 5242880 = 5242896 bytes, hence 5242895 and 5242897 for one byte off.
    // The magic is judged before the size where there are bytes to judge: three foreign bytes are
    // "wrong magic", while an empty file is "wrong size". Version bytes 1 and 1 read as 1 + 256 =
    // 257. With 0x40 in byte 14 the length field reads 0x400000, or 4194304, although the file
    // itself still has its full size.
    const CDamageCase cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "wrong size: 0 bytes, expected "},
        {"header only", [](Bytes& b) { b.resize(16); }, "wrong size: 16 bytes"},
        {"cut short by a byte", [](Bytes& b) { b.pop_back(); }, "wrong size: 5242895 bytes"},
        {"a byte too long", [](Bytes& b) { b.push_back(0xFF); }, "wrong size: 5242897 bytes"},
        {"wrong magic", [](Bytes& b) { b[7] = 'S'; }, "wrong magic"},
        {"short and foreign",
         [](Bytes& b) {
             b = {'h', 'i', '\n'};
         },
         "wrong magic"},
        {"later version", [](Bytes& b) { b[8] = 2; }, "unsupported version 2"},
        {"version in the high byte", [](Bytes& b) { b[9] = 1; }, "unsupported version 257"},
        {"mode off", [](Bytes& b) { b[10] = 0; }, "unknown mode 0"},
        {"mode past the last", [](Bytes& b) { b[10] = 3; }, "unknown mode 3"},
        {"startable flag", [](Bytes& b) { b[11] = 2; }, "bad startable flag 2"},
        {"flash length", [](Bytes& b) { b[14] = 0x40; }, "wrong flash length 4194304"},
    };
    CStateFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path("tablet.state");
    // Boot-loader mode differs from the mode of a fresh CTabletState, so a mode taken from a
    // damaged file would show in the last check of the loop.
    ASSERT_FALSE(
        WriteTabletStateFile(path, PatternState(EVirtualTabletMode::BootLoader, false)).Failed());
    const Bytes good = ReadBytes(path);
    for (const auto& c : cases) {
        // Damage is done to a copy of the good bytes, so the cases do not add up.
        Bytes bytes = good;
        c.damage(bytes);
        ASSERT_TRUE(WriteBytes(path, bytes)) << c.name;
        CTabletState state;
        const CResult<ETabletStateRead> read = ReadTabletStateFile(path, state);
        EXPECT_TRUE(read.Failed()) << c.name;
        const std::string& error = read.Error().Text();
        EXPECT_NE(error.find("state file '" + path + "': "), std::string::npos)
            << c.name << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        // Nothing of a damaged file is taken.
        EXPECT_TRUE(state.flash.empty()) << c.name;
        EXPECT_EQ(state.mode, EVirtualTabletMode::Application) << c.name;
    }
}

TEST(TabletStateFile, AFolderInPlaceOfTheFileIsUnreadable) {
    CStateFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path("tablet.state");
    // Something exists at the path, so the answer must be a failure and not Missing, which would
    // pass for a fresh tablet. The text is matched up to "cannot ", leaving open which step
    // failed.
    ASSERT_TRUE(std::filesystem::create_directory(path));
    CTabletState state;
    const CResult<ETabletStateRead> read = ReadTabletStateFile(path, state);
    EXPECT_TRUE(read.Failed());
    EXPECT_NE(read.Error().Text().find("'" + path + "': cannot "), std::string::npos)
        << read.Error().Text();
}

struct CWriteFailure {
    const char* name;
    const char* file;     // in the folder
    const char* blocker;  // a folder made in the way, or ""
    bool oldFile;         // a state file is there from before
    const char* says;
};

TEST(TabletStateFile, AFailedWriteNamesTheFileAndLeavesNothingHalfWritten) {
    // The writer fills "tablet.state.tmp" and then puts it in place of the target. The first two
    // cases fail when the temporary file is created, the third when it should replace the target,
    // and there the temporary file has to be removed again.
    const CWriteFailure cases[] = {
        {"no such folder", "missing/tablet.state", "", false, "cannot create"},
        {"temporary file blocked", "tablet.state", "tablet.state.tmp", true, "cannot create"},
        {"a folder in place of the file", "tablet.state", "tablet.state", false, "cannot replace"},
    };
    for (const auto& c : cases) {
        CStateFolder folder;
        ASSERT_TRUE(folder.Made());
        const std::string path = folder.Path(c.file);
        if (c.oldFile) {
            ASSERT_FALSE(
                WriteTabletStateFile(path, PatternState(EVirtualTabletMode::BootLoader, false))
                    .Failed());
        }
        const Bytes old = c.oldFile ? ReadBytes(path) : Bytes{};
        // The blocker comes after the old file is written, because that write needs the temporary
        // name free.
        if (*c.blocker != '\0') {
            ASSERT_TRUE(std::filesystem::create_directory(folder.Path(c.blocker)));
        }
        // Taken with the blocker in place, so an equal list afterwards means that nothing was
        // added or removed.
        const std::vector<std::string> before = folder.Names();
        // Differs from the old state in mode and flag, so an old file that was touched could not
        // compare equal below.
        const CError written =
            WriteTabletStateFile(path, PatternState(EVirtualTabletMode::Application, true));
        EXPECT_TRUE(written.Failed()) << c.name;
        const std::string& error = written.Text();
        EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(folder.Names(), before) << c.name;
        if (c.oldFile) {
            EXPECT_TRUE(ReadBytes(path) == old) << c.name;
        }
    }
}

TEST(TabletStateFile, RefusesToWriteAStateNoTabletCanBeIn) {
    CStateFolder folder;
    ASSERT_TRUE(folder.Made());
    // Each of the two states has one thing wrong: a mode the file cannot hold, or flash one byte
    // short. The rest is valid, so the refusal can be laid to that one thing.
    CTabletState off = PatternState(EVirtualTabletMode::Off, true);
    CTabletState shortFlash = PatternState(EVirtualTabletMode::Application, true);
    shortFlash.flash.resize(kTabletFlashSize - 1);
    for (const CTabletState* state : {&off, &shortFlash}) {
        const CError error = WriteTabletStateFile(folder.Path("tablet.state"), *state);
        EXPECT_TRUE(error.Failed());
        EXPECT_NE(error.Text().find("state file '"), std::string::npos) << error.Text();
        // Neither the file nor a temporary one is left behind by the refusal.
        EXPECT_TRUE(folder.Names().empty());
    }
}

}  // namespace
