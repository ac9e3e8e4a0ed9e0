// Opening the program's outputs and inputs: never through a link, never waiting on a FIFO, never
// a device but the null device, never one of the files the program needs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "system/FileGuard.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Real files, links, FIFOs and folders are made in a temporary folder and then offered to the
// functions that guard opening, which must accept or refuse them for the right reason. Output
// tests share a fixture with a guarded image file, and check afterwards that its content is
// unchanged. They ask OutputRefusal first and then OpenOutputFile, since both have to give the
// same answer. Input tests need no guarded file and check the outcome, the reason and the content
// that OpenInputFile gives. Opened files are held in CFilePtr, so they are closed even when a
// check ends the test early.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as "", the same as an empty one, so compare with a non-empty
// text to prove that a file is there.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The smart pointer does not call this for null, so the null of a refused open can be wrapped
// without a check.
struct CFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using CFilePtr = std::unique_ptr<std::FILE, CFileCloser>;

// GoogleTest builds a new fixture for each test and each parameter, so every case starts with its
// own folder and an intact image.
class FileGuard : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test works with paths built
        // from an empty folder name.
        ASSERT_TRUE(m_dir.Made());
        WriteText(Path("image.hex"), "precious");
        // The second part is the description that the refusal must contain; the tests search the
        // reason for it.
        m_guarded = {{Path("image.hex"), "the firmware image"}};
    }
    std::string Path(const std::string& name) const { return m_dir.Path(name); }

    CTempFolder m_dir{"mendrix-guard-"};
    std::vector<CGuardedFile> m_guarded;
};

struct COutputCase {
    const char* name;
    std::function<void(const std::string& path, const FileGuard&)> make;  // what `path` is
    const char* refusal;  // a part of the reason; "" when the file may be written
};

// The fixture already derives from testing::Test, so the parameter is added through
// WithParamInterface rather than TestWithParam.
class OutputFiles : public FileGuard, public testing::WithParamInterface<COutputCase> {};

// The refusal text separates the cases, so a file refused for the wrong reason fails too. The FIFO
// has no reader: an ordinary blocking open for writing would wait there for ever, and the test
// would hang instead of failing.
const COutputCase kOutputs[] = {
    {"Missing", [](const std::string&, const FileGuard&) {}, ""},
    {"RegularFile", [](const std::string& p, const FileGuard&) { WriteText(p, "old"); }, ""},
    {"LinkToAnotherFile",
     [](const std::string& p, const FileGuard&) {
         // The name with ".target" is agreed with the test body, which looks for that file and
         // checks that it still says "victim".
         WriteText(p + ".target", "victim");
         fs::create_symlink(p + ".target", p);
     },
     "symbolic link"},
    {"DanglingLink",
     [](const std::string& p, const FileGuard&) { fs::create_symlink(p + ".nowhere", p); },
     "symbolic link"},
    {"Fifo", [](const std::string& p, const FileGuard&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
     "a FIFO, not a regular file"},
    {"Directory", [](const std::string& p, const FileGuard&) { fs::create_directory(p); },
     "a directory, not a regular file"},
    {"HardLinkToTheImage",
     [](const std::string& p, const FileGuard&) {
         // A hard link is a regular file with a name of its own, so neither a check for links nor
         // a comparison of paths would notice it. It has to be recognised as the same file as the
         // image.
         fs::create_hard_link(fs::path(p).parent_path() / "image.hex", p);
     },
     "the firmware image"},
};

TEST_P(OutputFiles, AreRefusedBeforeAndWhenOpened) {
    const std::string path = Path("out.txt");
    // An ASSERT inside the row's function leaves that function only; the test goes on and records
    // the failure.
    GetParam().make(path, *this);
    const std::string refusal = GetParam().refusal;
    const std::string before = OutputRefusal(path, m_guarded);
    if (refusal.empty()) {
        EXPECT_EQ(before, "");
    } else {
        EXPECT_NE(before.find(refusal), std::string::npos) << before;
    }
    // The open has to refuse by itself and not rely on the question asked before, because what is
    // at the path can change between the two calls.
    CResult<std::FILE*> opened = OpenOutputFile(path, EOutputOpen::Replace, m_guarded);
    const std::string error = opened.Error().Text();
    CFilePtr file(opened.Value());
    if (refusal.empty()) {
        // Fatal, because the write below needs a valid file.
        ASSERT_NE(file, nullptr) << error;
        // A file that was there is emptied.
        EXPECT_GE(std::fputs("new", file.get()), 0);
        // Closing flushes the buffered text; reading the file before that could miss it.
        file.reset();
        EXPECT_EQ(ReadText(path), "new");
    } else {
        EXPECT_EQ(file, nullptr);
        EXPECT_TRUE(opened.Failed());
        EXPECT_NE(error.find(refusal), std::string::npos) << error;
    }
    // Nothing the output was not allowed to be was written into.
    EXPECT_EQ(ReadText(Path("image.hex")), "precious");
    // Present in the row with a link to another file; in the other rows there is no such target
    // and the check is skipped.
    if (fs::exists(path + ".target")) {
        EXPECT_EQ(ReadText(path + ".target"), "victim");
    }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Guard, OutputFiles, testing::ValuesIn(kOutputs),
                         [](const testing::TestParamInfo<COutputCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FileGuard, TheSameFileByAnotherPathIsRefused) {
    // Through a linked folder the image has a second name; the file is still the image.
    fs::create_directory_symlink(Path(""), Path("alias"));
    // The last part of this path is no link, only the folder before it is, so looking at the file
    // alone would show a plain regular file.
    const std::string other = Path("alias/image.hex");
    EXPECT_NE(OutputRefusal(other, m_guarded).find("the firmware image"), std::string::npos);
    // Opened for replacing, which would empty the image if the second name were not recognised.
    const CResult<std::FILE*> opened = OpenOutputFile(other, EOutputOpen::Replace, m_guarded);
    EXPECT_TRUE(opened.Failed());
    EXPECT_EQ(CFilePtr(opened.Value()), nullptr);
    EXPECT_EQ(ReadText(Path("image.hex")), "precious");
}

TEST_F(FileGuard, TheNullDevicesMayBeWrittenAndOtherDevicesNot) {
    // Both nodes are only opened and closed here. Nothing is written, as /dev/full reports a full
    // disk on writes.
    for (const char* node : {"/dev/null", "/dev/full"}) {
        EXPECT_EQ(OutputRefusal(node, m_guarded), "") << node;
        const CResult<std::FILE*> opened = OpenOutputFile(node, EOutputOpen::Replace, m_guarded);
        CFilePtr file(opened.Value());
        EXPECT_NE(file, nullptr) << node << ": " << opened.Error().Text();
    }
    EXPECT_NE(OutputRefusal("/dev/zero", m_guarded).find("character device"), std::string::npos);
}

TEST_F(FileGuard, ANewFileReplacesAStaleOneAndNeverWritesThroughALink) {
    // The stale file is a link to the victim, the worst case for a temporary name: opening it the
    // usual way would empty and overwrite the victim.
    const std::string temporary = Path("state.tmp");
    WriteText(Path("victim"), "victim");
    fs::create_symlink(Path("victim"), temporary);
    const CResult<std::FILE*> opened = OpenOutputFile(temporary, EOutputOpen::CreateNew, {});
    CFilePtr file(opened.Value());
    ASSERT_NE(file, nullptr) << opened.Error().Text();
    std::fputs("state", file.get());
    file.reset();
    // Looks at the name itself without following it, so it shows that the link was replaced by a
    // file of its own.
    EXPECT_FALSE(fs::is_symlink(temporary));
    EXPECT_EQ(ReadText(temporary), "state");
    EXPECT_EQ(ReadText(Path("victim")), "victim");
}

// The rules hold the largest size in bytes and whether a link may be followed. An empty text in
// the last field is found in any reason, so such a row does not check the wording.
struct CInputCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    CInputRules rules;
    EInputOpen expected;
    const char* says;
};

class InputFiles : public testing::TestWithParam<CInputCase> {};

// With a limit of 100, the file of 101 bytes is refused and the reason names its size. The link to
// /dev/zero is refused although links may be followed, so it is the target that counts. Missing is
// an outcome of its own and not a refusal.
const CInputCase kInputs[] = {
    {"RegularFile",
     [](const std::string& p) { WriteText(p, "text"); },
     {100, true},
     EInputOpen::Opened,
     ""},
    {"Missing", [](const std::string&) {}, {100, true}, EInputOpen::Missing, ""},
    {"TooLarge",
     [](const std::string& p) { WriteText(p, std::string(101, 'x')); },
     {100, true},
     EInputOpen::Refused,
     "101 bytes"},
    {"Fifo",
     [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
     {100, true},
     EInputOpen::Refused,
     "a FIFO"},
    {"Directory",
     [](const std::string& p) { fs::create_directory(p); },
     {100, true},
     EInputOpen::Refused,
     "a directory"},
    {"LinkToADevice",
     [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
     {100, true},
     EInputOpen::Refused,
     "a character device"},
    {"LinkFollowed",
     [](const std::string& p) {
         WriteText(p + ".target", "text");
         fs::create_symlink(p + ".target", p);
     },
     {100, true},
     EInputOpen::Opened,
     ""},
    {"LinkNotFollowed",
     [](const std::string& p) {
         // The same link as in the row before; the rule alone turns it from opened to refused.
         WriteText(p + ".target", "text");
         fs::create_symlink(p + ".target", p);
     },
     {100, false},
     EInputOpen::Refused,
     "symbolic link"},
};

TEST_P(InputFiles, OpenOnlyRegularFilesOfASaneSizeWithoutWaiting) {
    // A folder of its own, as this suite does not use the FileGuard fixture; it is removed when
    // the test ends.
    CTempFolder dir("mendrix-input-");
    ASSERT_TRUE(dir.Made());
    const std::string path = dir.Path("input");
    GetParam().make(path);
    const COpenedInput opened = OpenInputFile(path, GetParam().rules);
    const std::string& error = opened.error.Text();
    EXPECT_EQ(opened.outcome, GetParam().expected) << error;
    // Takes over the file whatever the outcome, so one that was opened against expectation is
    // closed as well.
    const CFilePtr file(opened.file);
    EXPECT_EQ(file != nullptr, GetParam().expected == EInputOpen::Opened);
    // A reason exactly where the file is refused or unreadable, and the right one.
    EXPECT_EQ(opened.error.Failed(), GetParam().expected == EInputOpen::Refused ||
                                         GetParam().expected == EInputOpen::Unreadable)
        << error;
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
    if (file) {
        // Eight bytes are asked for and four must come, which shows that the file ends there. The
        // zeros left in the buffer end the string for the comparison.
        char text[8] = {};
        EXPECT_EQ(std::fread(text, 1, sizeof text, file.get()), 4u);
        EXPECT_EQ(std::string(text), "text");
    }
}

INSTANTIATE_TEST_SUITE_P(Guard, InputFiles, testing::ValuesIn(kInputs),
                         [](const testing::TestParamInfo<CInputCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
