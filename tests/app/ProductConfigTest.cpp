// The product configuration: number syntax, tokens, the INI fine points, a missing file, files
// that are no configuration, and configurations without a product record.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/ProductConfig.h"
#include "app/ProfileReader.h"
#include "tests/support/TempFolder.h"

namespace {

// Checks how one product record gets from an INI text to six 32-bit numbers, and what the program
// reports when it cannot. The path is tested layer by layer: a single number token, a
// comma-separated value cut into fields, a value picked out of profile text held in memory, and
// finally whole files read from disk. The disk tests share a fixture that names a path in a fresh
// folder but creates nothing there, so each test must put its own content in place before reading.
// Records passed to the failing reads start as all nines, which tells an untouched record from one
// overwritten with zeros.
struct NumberCase {
    const char* token;
    std::int32_t value;
};

class ConfigNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(ConfigNumber, ParsesAsTheProfileNumberSyntax) {
    EXPECT_EQ(ParseConfigNumber(GetParam().token), GetParam().value) << GetParam().token;
}

// The prefix chooses the base: "032" is octal, 3*8+2 = 26, and "08" is octal too, so it stops at
// the 8 and gives 0. Parsing ends at the first character that does not fit, and a token without
// digits gives 0. Values outside 32 bits are clamped instead of wrapping: octal 020000000000 is
// 2147483648, one more than INT32_MAX, and reads as INT32_MAX, while "0xFFFFFFFF" does not become
// -1.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ConfigNumber,
    testing::Values(NumberCase{"0x1A", 26}, NumberCase{"26", 26}, NumberCase{"032", 26},
                    NumberCase{"08", 0}, NumberCase{"-1", -1}, NumberCase{" 2", 2},
                    NumberCase{"\t 2", 2}, NumberCase{"2abc", 2}, NumberCase{"", 0},
                    NumberCase{"abc", 0}, NumberCase{"+7", 7}, NumberCase{"-", 0},
                    NumberCase{"0X1a", 26}, NumberCase{"-0x10", -16}, NumberCase{"0x", 0},
                    NumberCase{"0xg", 0}, NumberCase{"2 3", 2}, NumberCase{"0", 0},
                    NumberCase{"0xFFFFFFFF", INT32_MAX}, NumberCase{"2147483647", INT32_MAX},
                    NumberCase{"2147483648", INT32_MAX}, NumberCase{"-2147483648", INT32_MIN},
                    NumberCase{"-2147483649", INT32_MIN},
                    NumberCase{"99999999999999999999999", INT32_MAX},
                    NumberCase{"-0xFFFFFFFFFFFF", INT32_MIN}, NumberCase{"0x7fffffff", INT32_MAX},
                    NumberCase{"017777777777", INT32_MAX}, NumberCase{"020000000000", INT32_MAX}));

// The expected record is compared field by field, so a failure names the field that differs.
struct ValueCase {
    const char* value;
    ProductRecord record;
};

class ConfigValue : public testing::TestWithParam<ValueCase> {};

TEST_P(ConfigValue, CutsSixTokens) {
    const ProductRecord r = ParseProductValue(GetParam().value);
    const ProductRecord& e = GetParam().record;
    EXPECT_EQ(r.vendorId, e.vendorId);
    EXPECT_EQ(r.productId, e.productId);
    EXPECT_EQ(r.interfaceNumber, e.interfaceNumber);
    EXPECT_EQ(r.bootVendorId, e.bootVendorId);
    EXPECT_EQ(r.bootProductId, e.bootProductId);
    EXPECT_EQ(r.bootInterfaceNumber, e.bootInterfaceNumber);
}

// Fields keep their position: in "1,,3, 4,5x,6," the empty second field reads as 0 without
// shifting the 3, the blank before 4 is skipped, and the x after 5 is dropped. Absent fields are
// 0, and anything after the sixth is ignored.
INSTANTIATE_TEST_SUITE_P(Values, ConfigValue,
                         testing::Values(ValueCase{"0x1209,0x0001,2,0x1209,0x0007,0",
                                                   {0x1209, 1, 2, 0x1209, 7, 0}},
                                         ValueCase{"1,2,3", {1, 2, 3, 0, 0, 0}},
                                         ValueCase{"1,2,3,4,5,6,7", {1, 2, 3, 4, 5, 6}},
                                         ValueCase{"1,2,3,4,5,-1", {1, 2, 3, 4, 5, -1}},
                                         ValueCase{"1,,3, 4,5x,6,", {1, 0, 3, 4, 5, 6}},
                                         ValueCase{"", {0, 0, 0, 0, 0, 0}}));

// Writes a configuration file into a fresh temporary folder.
class ConfigFile : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a path in
    // a folder that was not made.
    void SetUp() override {
        ASSERT_TRUE(m_dir.Made());
        m_path = m_dir.Path("configRepairer.ini");
    }
    // Binary mode and the explicit size keep CR LF pairs and embedded NUL bytes exactly as given;
    // the CR LF, UTF-16 and binary cases depend on it. The assertion leaves only this function, so
    // a test goes on after a failed open.
    void Write(const std::string& text) {
        std::FILE* f = std::fopen(m_path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    CTempFolder m_dir{"mendrix-config-"};
    std::string m_path;
};

// Nothing has been written, so the path from the fixture does not exist yet.
TEST_F(ConfigFile, MissingFileIsReportedAndLeavesTheRecord) {
    ProductRecord record{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(LoadProductConfig(m_path, record), ConfigStatus::Missing);
    EXPECT_EQ(record.vendorId, 9);
}

// The make function creates something at the path that is not a usable file; the name becomes the
// test's suffix and so must be unique and alphanumeric.
struct NotAFileCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* says;
};

// ConfigFile already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class ConfigNotAFile : public ConfigFile, public testing::WithParamInterface<NotAFileCase> {};

// The program ends at once (exit 3) naming the file; it never waits on it or reads it whole.
TEST_P(ConfigNotAFile, EndsTheProgramSayingWhatItIs) {
    // The object must be made before the read and at a free path, since creating a directory, FIFO
    // or link fails where something already exists.
    GetParam().make(m_path);
    ProductRecord record{9, 9, 9, 9, 9, 9};
    const CProductConfigRead read = ReadProductConfig(m_path, record);
    EXPECT_EQ(read.status, ConfigStatus::NotAFile);
    EXPECT_TRUE(ConfigEndsTheProgram(read.status));
    EXPECT_NE(read.detail.find(GetParam().says), std::string::npos) << read.detail;
    const std::string text = ConfigUnusableText(m_path, read);
    EXPECT_NE(text.find(m_path), std::string::npos) << text;
    // The nines survive: a refused file leaves the caller's record alone, unlike a readable file
    // without a record, which sets it to zeros.
    EXPECT_EQ(record.vendorId, 9);
}

// The FIFO has no writer, so an ordinary blocking open for reading would hang the test, and
// /dev/zero never reaches an end. The link is expected to be described as a character device, so
// what counts is its target, not the link itself.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigNotAFile,
    testing::Values(
        NotAFileCase{"Directory",
                     [](const std::string& p) { std::filesystem::create_directory(p); },
                     "a directory"},
        NotAFileCase{"TooLarge",
                     [](const std::string& p) {
                         // The stream is a temporary that closes at the end of this statement, so
                         // the header is on disk before the file is resized. A valid section
                         // header leaves the size as the reason for refusal.
                         std::ofstream(p, std::ios::binary) << "[Products]\n";
                         // One byte over the limit is the smallest size that must be refused.
                         std::filesystem::resize_file(p, kProfileFileMaxBytes + 1);
                     },
                     "bytes"}
#if !defined(_WIN32)
        ,
        NotAFileCase{"Fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                     "a FIFO"},
        NotAFileCase{"LinkToDevZero",
                     [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
                     "a character device"}
#endif
        ),
    [](const testing::TestParamInfo<NotAFileCase>& info) { return std::string(info.param.name); });

// The text is a std::string because some cases contain NUL bytes, at which a plain C string would
// end.
struct NoRecordCase {
    const char* name;
    std::string text;
    const char* held;  // what the advice says the file held
};

class ConfigNoRecord : public ConfigFile, public testing::WithParamInterface<NoRecordCase> {};

// The update still searches (for 0000:0000, finding nothing); the advice says why.
TEST_P(ConfigNoRecord, IsReadAsZerosAndTheAdviceSaysWhatTheFileHeld) {
    Write(GetParam().text);
    ProductRecord record{9, 9, 9, 9, 9, 9};
    const CProductConfigRead read = ReadProductConfig(m_path, record);
    EXPECT_EQ(read.status, ConfigStatus::NoRecord);
    EXPECT_FALSE(ConfigEndsTheProgram(read.status));
    // Zeros in place of the nines show that the record was overwritten, even though no usable one
    // was found.
    EXPECT_EQ(record.vendorId, 0);
    EXPECT_EQ(record.bootInterfaceNumber, 0);
    const std::string advice = NoRecordAdvice(m_path, read);
    EXPECT_NE(advice.find(m_path), std::string::npos) << advice;
    EXPECT_NE(advice.find(GetParam().held), std::string::npos) << advice;
    // The advice must blame the file's content and not tell the user to plug in a tablet.
    EXPECT_EQ(advice.find("Plug"), std::string::npos) << advice;
}

// Literals with NULs need their length spelled out: 4 + 2 + 1 + 10 = 17 bytes for the binary case,
// and 2 + 10*2 = 22 for the UTF-16 one, byte order mark included. The binary literal is split
// after \x7F because the E that follows is a hex digit and would join the escape. In the long
// value, the first 255 characters are all zero digits, so the cut drops every comma and the real
// IDs behind them.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigNoRecord,
    testing::Values(
        NoRecordCase{"Empty", "", "it is empty"},
        NoRecordCase{"Binary",
                     std::string("\x7F"
                                 "ELF\0\0\x01[Products]",
                                 17),
                     "binary data"},
        NoRecordCase{"Utf16", std::string("\xFF\xFE[\0P\0r\0o\0d\0u\0c\0t\0s\0]\0", 22), "UTF-16"},
        NoRecordCase{"OtherSection", "[Other]\n1=0x1209,1,2,0x1209,7,0\n",
                     "no key 1 in a [Products] section"},
        NoRecordCase{"ValueCutToBlanks",
                     "[Products]\n1=" + std::string(300, '0') + ",0x1209,1,2,0x1209,7,0\n",
                     "six zeros"},
        NoRecordCase{"Zeros", "[Products]\n1=0,0,0,0,0,0\n", "six zeros: \"0,0,0,0,0,0\""}),
    [](const testing::TestParamInfo<NoRecordCase>& info) { return std::string(info.param.name); });

// The counterpart of the typo cases: the status is Loaded there too, so the empty advice here
// depends on the record having no typos.
TEST_F(ConfigFile, AReadableRecordHasNoAdvice) {
    Write("[Products]\n1=0x1209,1,2,0x1209,7,0\n");
    ProductRecord record;
    const CProductConfigRead read = ReadProductConfig(m_path, record);
    EXPECT_EQ(read.status, ConfigStatus::Loaded);
    EXPECT_EQ(NoRecordAdvice(m_path, read), "");
}

struct TypoCase {
    const char* name;
    std::string value;
    ProductRecord read;  // the numbers are read as always
    const char* says;    // what the one sentence about the record says
};

// GoogleTest finds this overload through the type's namespace and prints the case name; without
// it, a failure would show the raw bytes of the struct.
void PrintTo(const TypoCase& c, std::ostream* out) {
    *out << c.name;
}

class ConfigTypo : public ConfigFile, public testing::WithParamInterface<TypoCase> {};

// A record that reads but looks mistyped is read as always; the typo is named with its field and
// what was read, and the advice for "no tablet" says it instead of only "plug it in".
TEST_P(ConfigTypo, IsReadAsAlwaysAndNamed) {
    Write("[Products]\n1=" + GetParam().value + "\n");
    ProductRecord record;
    const CProductConfigRead read = ReadProductConfig(m_path, record);
    EXPECT_EQ(read.status, ConfigStatus::Loaded);
    // Turning a record into a vector lets one comparison cover the six fields and print them all
    // on a mismatch.
    const auto numbers = [](const ProductRecord& r) {
        return std::vector<std::int32_t>{r.vendorId,     r.productId,     r.interfaceNumber,
                                         r.bootVendorId, r.bootProductId, r.bootInterfaceNumber};
    };
    EXPECT_EQ(numbers(record), numbers(GetParam().read));
    // The typos are joined because a record may yield more than one, and the expected sentence may
    // be in any of them.
    std::string typos;
    for (const std::string& typo : read.typos) typos += typo + "\n";
    EXPECT_NE(typos.find(GetParam().says), std::string::npos) << typos;
    const std::string advice = NoRecordAdvice(m_path, read);
    EXPECT_NE(advice.find(m_path), std::string::npos) << advice;
    EXPECT_NE(advice.find(GetParam().says), std::string::npos) << advice;
}

// A value out of range is reported but not corrected: 0x11209 is 65536 + 4617 = 70153 and stays so
// in the record. Semicolons do not separate fields, so that record is a single field whose number
// ends at the first one. In the longest case, 20 characters of prefix plus 300 zeros make the
// reported 320; the cut falls among the zeros, so the sixth field is still 0.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigTypo,
    testing::Values(
        TypoCase{"LetterOForZero",
                 "0x1209,1,2,0x1209,0x0O07,0",
                 {0x1209, 1, 2, 0x1209, 0, 0},
                 "field 5 (the boot loader's product ID) \"0x0O07\" has \"O07\" after its number: "
                 "read as 0"},
        TypoCase{"Semicolons",
                 "0x1209;1;2;0x1209;7;0",
                 {0x1209, 0, 0, 0, 0, 0},
                 "the record has 1 field, not 6"},
        TypoCase{"EmptyField",
                 "0x1209,1,,0x1209,7,0",
                 {0x1209, 1, 0, 0x1209, 7, 0},
                 "field 3 (the tablet's interface) is empty: read as 0"},
        TypoCase{"IdOutOfRange",
                 "0x11209,1,2,0x1209,7,0",
                 {0x11209, 1, 2, 0x1209, 7, 0},
                 "field 1 (the tablet's vendor ID) \"0x11209\" is out of range for a USB ID (0 to "
                 "65535): read as 70153"},
        TypoCase{"InterfaceOutOfRange",
                 "0x1209,1,2,0x1209,7,-2",
                 {0x1209, 1, 2, 0x1209, 7, -2},
                 "is out of range for an interface (-1 to 255)"},
        TypoCase{"FiveFields",
                 "0x1209,1,2,0x1209,7",
                 {0x1209, 1, 2, 0x1209, 7, 0},
                 "the record has 5 fields, not 6: the missing ones are read as 0"},
        TypoCase{"SevenFields",
                 "0x1209,1,2,0x1209,7,0,9",
                 {0x1209, 1, 2, 0x1209, 7, 0},
                 "the record has 7 fields, not 6: the text after the sixth is ignored"},
        TypoCase{"LongerThan255",
                 "0x1209,1,2,0x1209,7," + std::string(300, '0'),
                 {0x1209, 1, 2, 0x1209, 7, 0},
                 "the record is 320 characters long: only its first 255 are read"}),
    [](const testing::TestParamInfo<TypoCase>& info) { return std::string(info.param.name); });

// The decoy key 1 under [Other] comes first in the file, so a reader that ignored sections would
// return 7 as the vendor ID.
TEST_F(ConfigFile, ReadsKeyOneOfProductsWrittenWithCrLf) {
    Write("; comment\r\n[Other]\r\n1=7,7,7,7,7,7\r\n[Products]\r\n1=0x1209,1,2,0x1209,7,-1\r\n");
    ProductRecord record;
    ASSERT_EQ(LoadProductConfig(m_path, record), ConfigStatus::Loaded);
    EXPECT_EQ(record.vendorId, 0x1209);
    EXPECT_EQ(record.bootProductId, 7);
    EXPECT_EQ(record.bootInterfaceNumber, -1);
}

struct IniCase {
    const char* name;
    const char* text;
    const char* value;  // what key 1 of [Products] reads as
};

class IniFinePoints : public testing::TestWithParam<IniCase> {};

// The text is parsed from memory, so no file is needed. The returned length excludes the
// terminating NUL, which must stand right behind the value.
TEST_P(IniFinePoints, ReadLikeTheWindowsProfileReader) {
    char buffer[kConfigValueBufferSize];
    const std::size_t n =
        ReadProfileStringFromText(GetParam().text, "Products", "1", buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), GetParam().value);
    EXPECT_EQ(buffer[n], '\0');
}

// Key names are compared as text, so "01" and "10" are not key 1. Quotes are removed only as a
// matching pair, and blanks inside them are kept. In the repeated-section case the first
// [Products] lacks the key, so the search passes over [Other] and finds it in the later
// [products]. A missing key or section gives an empty value.
INSTANTIATE_TEST_SUITE_P(
    Ini, IniFinePoints,
    testing::Values(IniCase{"NamesIgnoreCase", "[PRODUCTS]\n1=a", "a"},
                    IniCase{"BlanksAroundEverything", "  [ Products ]  \n  1  =  a b  \t\n", "a b"},
                    IniCase{"DoubleQuotes", "[Products]\n1=\" a,b \"", " a,b "},
                    IniCase{"SingleQuotes", "[Products]\n1='a'", "a"},
                    IniCase{"UnmatchedQuoteKept", "[Products]\n1=\"a'", "\"a'"},
                    IniCase{"CommentLineSkipped", "[Products]\n;1=x\n1=a", "a"},
                    IniCase{"SemicolonInValueKept", "[Products]\n1=a;b", "a;b"},
                    IniCase{"FirstKeyWins", "[Products]\n1=a\n1=b", "a"},
                    IniCase{"RepeatedSectionSearched",
                            "[Products]\n2=x\n[Other]\n1=y\n[products]\n1=a", "a"},
                    IniCase{"KeyBeforeAnySectionIgnored", "1=x\n[Products]\n1=a", "a"},
                    IniCase{"OtherKeysIgnored", "[Products]\n10=x\n01=y\n1=a", "a"},
                    IniCase{"EqualsInValueKept", "[Products]\n1=a=b", "a=b"},
                    IniCase{"MissingKey", "[Products]\n2=a", ""},
                    IniCase{"MissingSection", "[Product]\n1=a", ""},
                    IniCase{"Utf8Bom", "\xEF\xBB\xBF[Products]\n1=a", "a"},
                    IniCase{"NoNewlineAtEnd", "[Products]\r\n1=a\r", "a"}),
    [](const testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

// Blanks push the last number toward the cut without changing its value, since leading blanks are
// skipped when a number is parsed.
struct CutCase {
    int blanks;          // blanks between the fifth comma and the sixth number "66"
    std::size_t length;  // characters taken
    std::int32_t sixth;  // the sixth field after the cut
};

class IniValueCut : public testing::TestWithParam<CutCase> {};

TEST_P(IniValueCut, AtMost255CharactersAreTaken) {
    const std::string value = "1,2,3,4,5," + std::string(GetParam().blanks, ' ') + "66";
    char buffer[kConfigValueBufferSize];
    const std::size_t n = ReadProfileStringFromText("[Products]\n1=" + value + "\n", "Products",
                                                    "1", buffer, sizeof buffer);
    EXPECT_EQ(n, GetParam().length);
    // The view is built with the returned length, so the parser sees exactly the characters that
    // survived the cut.
    EXPECT_EQ(ParseProductValue(std::string_view(buffer, n)).bootInterfaceNumber, GetParam().sixth);
}

// 10 + 243 + 2 = 255 characters fit; one blank more cuts the last digit, two cut both.
INSTANTIATE_TEST_SUITE_P(Cut, IniValueCut,
                         testing::Values(CutCase{243, 255, 66}, CutCase{244, 255, 6},
                                         CutCase{245, 255, 0}));

}  // namespace
