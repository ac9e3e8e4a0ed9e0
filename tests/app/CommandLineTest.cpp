// The command line: what each option sets, which combinations are refused, and that --help, the
// manual page and README tell the same options and exit statuses.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/CommandLineDocs.h"
#include "app/CommandLineTable.h"

namespace {

// Calls the option parser in process on hand-built argument lists and checks either the text of
// its refusal or the fields it fills, then holds the documentation texts against the option and
// exit status tables. A ParseCase gives the arguments without the program name, and its
// errorMentions counts only when ok is false. OptionDocs() and ExitStatusDocs() are the reference
// for the help and the manual page, OptionDocs() alone for the bash completion, while the README
// is compared with MarkdownTables(). The tests share no state, so they can run in any order.
struct ParseCase {
    const char* name;
    std::vector<const char*> args;
    bool ok;
    const char* errorMentions;
};

class ParseOptions : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseOptions, AcceptsOrSaysWhy) {
    // The program name goes first, as main would receive it, so a case of two arguments is parsed
    // with a count of 3. No null pointer ends this list: the parser has to stop at the count.
    std::vector<const char*> argv = {"Mendrix"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    AppOptions options;
    const CError parsed = ParseAppOptions(static_cast<int>(argv.size()), argv.data(), options);
    const std::string& error = parsed.Text();
    EXPECT_EQ(!parsed.Failed(), GetParam().ok) << error;
    if (!GetParam().ok) {
        // Only a fragment is looked for, so a message can be reworded around it without touching
        // the table.
        EXPECT_NE(error.find(GetParam().errorMentions), std::string::npos) << error;
    }
}

// The prefix registers these cases as CommandLine/ParseOptions, which keeps them apart from the
// plain TEST below that uses the same suite name.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseOptions,
    testing::Values(
        ParseCase{"ImageAsNextArgument", {"--cli", "--image", "fw.hex"}, true, ""},
        ParseCase{"ImageWithEquals", {"--image=fw.hex"}, true, ""},
        ParseCase{"ImageEmpty", {"--image="}, false, "needs a file"},
        ParseCase{"ImageFollowedByOption", {"--image", "--cli"}, false, "needs a file"},
        ParseCase{"VerifyAlone", {"--verify", "--json"}, true, ""},
        ParseCase{"ListJson", {"--list", "--json"}, true, ""},
        ParseCase{"JsonWithWindow", {"--json"}, false, "--json needs"},
        ParseCase{"ListAndVerify", {"--list", "--verify"}, false, "together"},
        ParseCase{"ListWithImage", {"--list", "--image", "a.hex"}, false, "--image"},
        ParseCase{"FlagWithValue", {"--list=1"}, false, "takes no value"},
        ParseCase{"AllUpdates", {"--cli", "--all", "--json"}, true, ""},
        ParseCase{"AllVerifies", {"--verify", "--all"}, true, ""},
        ParseCase{"AllWithWindow", {"--all"}, false, "--all needs --cli"},
        ParseCase{"AllAndList", {"--list", "--all"}, false, "--all needs --cli"},
        ParseCase{
            "AllAndDevice", {"--cli", "--all", "--device=1-2"}, false, "--device chooses one"},
        // An option of one value given twice: the second would silently win.
        ParseCase{"DeviceTwice",
                  {"--cli", "--device", "1-1", "--device=1-2"},
                  false,
                  "option '--device' is given twice"},
        ParseCase{"ImageTwice",
                  {"--cli", "--image=a.hex", "--image", "a.hex"},
                  false,
                  "option '--image' is given twice"},
        ParseCase{"TraceTwice",
                  {"--cli", "--trace", "--trace=t.txt"},
                  false,
                  "option '--trace' is given twice"},
        ParseCase{"SimulateTwice",
                  {"--cli", "--simulate=drop=0.1", "--simulate"},
                  false,
                  "option '--simulate' is given twice"},
        ParseCase{"FlagTwiceIsHarmless", {"--cli", "--cli", "-v", "--verbose"}, true, ""}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ParseOptions, SetsWhatEachOptionAsksFor) {
    const char* argv[] = {"Mendrix",   "--verify", "--image",
                          "my fw.hex", "--json",   "--simulate=x=1"};
    AppOptions options;
    // The count is written by hand and must follow the array: the program name and five arguments
    // make 6.
    const CError error = ParseAppOptions(6, argv, options);
    ASSERT_FALSE(error.Failed()) << error.Text();
    // Headless() must hold through --verify here, since the next check wants cli and list unset.
    EXPECT_TRUE(options.verify && options.json && options.simulate && options.Headless());
    EXPECT_FALSE(options.cli || options.list);
    // The blank in the name survives because the file is one argument, never split again.
    EXPECT_EQ(options.imageFile, "my fw.hex");
    // Only the first "=" separates option from value: "--simulate=x=1" leaves "x=1".
    EXPECT_EQ(options.simulateOptions, "x=1");
}

// A file that cannot be opened gives an empty string, not an error, so the caller's search is what
// fails.
std::string ReadSourceFile(const char* name) {
    std::ifstream in(std::string(MENDRIX_SOURCE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CommandLineDocs, HelpAndManualPageNameEveryOptionAndExitStatus) {
    const std::string help = UsageText();
    const std::string man = ManPage();
    for (const OptionDoc& option : OptionDocs()) {
        const std::string names(option.names);
        EXPECT_NE(help.find("  " + names), std::string::npos) << names;
        std::string roff;  // hyphens stay hyphens in roff
        // "--cli" becomes "\-\-cli", the form searched for after ".B ".
        for (char c : names) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find(".B " + roff), std::string::npos) << names;
    }
    for (const ExitStatusDoc& status : ExitStatusDocs()) {
        // The line break and blanks around the number keep status 1 from being found inside 13.
        EXPECT_NE(help.find("\n  " + std::to_string(status.status) + " "), std::string::npos)
            << status.status;
        // Here the line break after the number does that work.
        EXPECT_NE(man.find(".B " + std::to_string(status.status) + "\n"), std::string::npos)
            << status.status;
    }
}

// The words bash offers: the list after "compgen -W", split at blanks.
std::vector<std::string> CompletionWords(const std::string& completion) {
    const std::string marker = "compgen -W \"";
    const std::size_t start = completion.find(marker);
    // Without the marker the list is empty, and the comparison with the expected words reports it.
    if (start == std::string::npos) return {};
    const std::size_t end = completion.find('"', start + marker.size());
    // The length leaves out the marker and the closing quote, so just the words between the quotes
    // are split.
    std::istringstream list(completion.substr(start + marker.size(), end - start - marker.size()));
    std::vector<std::string> words;
    for (std::string word; list >> word;) words.push_back(word);
    return words;
}

TEST(CommandLineDocs, BashCompletionOffersEveryOptionAndNothingElse) {
    const std::string completion = BashCompletion();
    const std::vector<std::string> words = CompletionWords(completion);
    std::vector<std::string> expected;
    for (const OptionDoc& option : OptionDocs()) {
        std::istringstream names(option.names);
        // Names are parted at commas and std::ws drops the blank after each: "-v, --verbose" gives
        // "-v" and "--verbose".
        for (std::string name; std::getline(names >> std::ws, name, ',');) {
            expected.push_back(name);
            // An optional value follows "=": offered as "--name=" too.
            if (option.argument[0] == '[') expected.push_back(name + "=");
        }
    }
    // Whole lists are compared, so order and repeats count too: a name's "=" form must come right
    // after the plain name.
    EXPECT_EQ(words, expected) << completion;
    // File names are offered after --image and after --trace's "=", nowhere else.
    EXPECT_NE(completion.find("\n        --image|--trace=)\n"), std::string::npos) << completion;
    EXPECT_NE(completion.find("complete -F _mendrix Mendrix mendrix\n"), std::string::npos);
}

TEST(CommandLineDocs, ReadmeCarriesTheTablesAsTheProgramWritesThem) {
    // Made anew with: build/normal/bin/mendrix-make-docs --markdown
    EXPECT_NE(ReadSourceFile("README.md").find(MarkdownTables()), std::string::npos)
        << "README.md's tables differ from the program's; write them anew from:\n"
        << MarkdownTables();
}

}  // namespace
