/*
 * Renders the two tables of CommandLineTable.h, options and exit statuses, as help text, manual
 * page, Markdown and bash completion. Each public function walks the tables, adds its own fixed
 * text and returns the whole as a string. The helpers shape or escape a single entry for one
 * format: Wrap for the help, Roff for the manual page, Cell for Markdown and OptionNames for the
 * completion. A new table row therefore reaches the outputs by itself, but the fixed text around
 * the rows has to be kept in step by hand.
 */
#include "app/CommandLineDocs.h"

#include <string_view>
#include <vector>

#include "app/AppInfo.h"
#include "app/CommandLineTable.h"
#include "app/ExitStatus.h"
#include "device/virtual/VirtualTabletOptions.h"
#include "system/InterruptRequest.h"

namespace {

// One less than the usual 80 columns of a terminal.
constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kOptionColumn = 24;

// Fills `text` into lines of at most `width` characters. The caller has already written
// `column` characters of the first line; every further line is indented to `column`.
std::string Wrap(std::string_view text, std::size_t column, std::size_t width) {
    std::string out;
    // Counts the characters on the current line, indentation included. A value equal to `column`
    // means that the line holds no word yet.
    std::size_t lineLength = column;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
        // The 1 is the blank before the word: at width 79, a word of 10 characters still fits
        // after 68 and moves to the next line after 69. The first test keeps a word that is too
        // long for any line from leaving an empty line before it; such a word runs past the width.
        if (lineLength > column && lineLength + 1 + word.size() > width) {
            out += '\n';
            out.append(column, ' ');
            lineLength = column;
        }
        if (lineLength > column) {
            out += ' ';
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
    }
    return out + '\n';
}

// An argument in brackets is joined to the name, as in "--trace[=FILE]"; any other gets a blank
// before it, as in "--image FILE". An option without an argument has an empty string there, not a
// null pointer.
std::string OptionHead(const OptionDoc& option) {
    std::string head = option.names;
    if (*option.argument == '\0') return head;
    if (option.argument[0] != '[') head += ' ';
    return head + option.argument;
}

// roff: a leading dot or quote would be read as a request, a backslash as an escape, and a
// hyphen in an option name must stay a hyphen.
std::string Roff(std::string_view text) {
    // Works on plain text and must be applied once: a second pass would escape the backslashes of
    // the first.
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // "\&" prints nothing, but it moves the dot or quote away from the start of the line, where
    // roff looks for requests.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Markdown table cells: a bar would end the cell.
std::string Cell(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

// The option names of one row: "-h, --help" is "-h" and "--help".
std::vector<std::string> OptionNames(const OptionDoc& option) {
    std::vector<std::string> names;
    std::string_view text = option.names;
    while (!text.empty()) {
        // The separator is two characters long, so in "-h, --help" it is found at 2 and the next
        // name starts at 4.
        const std::size_t comma = text.find(", ");
        names.emplace_back(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 2);
    }
    return names;
}

}  // namespace

std::string UsageText() {
    std::string text =
        "Usage: Mendrix [OPTIONS]\n"
        "Re-flashes the firmware of the USB pen tablet named in configRepairer.ini (beside the\n"
        "program) through the tablet's boot loader. Without --cli it opens its window.\n"
        "\n"
        "Options:\n";
    for (const OptionDoc& option : OptionDocs()) {
        std::string head = "  " + OptionHead(option);
        // At least two blanks must part the head from its text. "  --simulate[=OPTIONS]" has 22
        // characters and just fits; a head of 23 would stand on a line of its own, with the text
        // starting on the next.
        if (head.size() + 2 > kOptionColumn) {
            head += '\n';
            head.append(kOptionColumn, ' ');
        } else {
            head.append(kOptionColumn - head.size(), ' ');
        }
        // Both branches above leave the head ending at kOptionColumn, which is the position Wrap
        // takes as already written.
        text += head + Wrap(option.text, kOptionColumn, kHelpWidth);
    }
    text += "\nExit status:\n";
    for (const ExitStatusDoc& status : ExitStatusDocs()) {
        std::string head = "  " + std::to_string(status.status);
        // A status of one digit makes 3 characters and gets 4 blanks; 130 makes 5 and gets 2. The
        // head may not grow past 7, since the subtraction is unsigned and would wrap to a huge
        // count.
        head.append(7 - head.size(), ' ');
        // The help names the interrupt requests of the system it runs on, in place of the
        // table's list in parentheses.
        std::string meaning = status.text;
        // Everything before the first ")" is replaced, so the table's text has to open with
        // "Interrupted (" and the list. Without a ")" the text stays as it is.
        const std::size_t listEnd = meaning.find(')');
        if (status.status == kExitInterrupted && listEnd != std::string::npos) {
            meaning = std::string("Interrupted (") + InterruptSources() + meaning.substr(listEnd);
        }
        text += head + Wrap(meaning, 7, kHelpWidth);
    }
    text += '\n';
    text += VirtualTabletOptionsHelp();
    return text;
}

// The fixed passages are already written in roff, with their hyphens escaped by hand; only text
// from the tables and the virtual tablet's help goes through Roff. Passing a fixed passage through
// it would print font changes such as "\fI" as text.
std::string ManPage() {
    std::string page;
    // The empty third field is the date, so the page names the version but no day.
    page += ".TH MENDRIX 1 \"\" \"Mendrix " + std::string(kAppVersion) + "\" \"User Commands\"\n";
    page +=
        ".SH NAME\n"
        "Mendrix, mendrix \\- re\\-flash the firmware of a USB pen tablet\n"
        ".SH SYNOPSIS\n"
        ".B mendrix\n"
        "[\\fIOPTIONS\\fR]\n"
        ".SH DESCRIPTION\n"
        "Mendrix finds the USB pen tablet named in\n"
        ".I configRepairer.ini\n"
        "beside the program, switches it into its boot loader, erases it, writes the firmware "
        "image record by record, checks the CRC of the flash against the image and starts the "
        "new firmware. The whole image is checked before anything is sent to the tablet. "
        "Without options it opens its window; with\n"
        ".B \\-\\-cli\n"
        "it runs the update at once from the terminal. With several tablets of the model "
        "attached, the window lists them: OneKeyUpdate updates the one selected, and Update all "
        "updates every one at once.\n"
        ".PP\n"
        "A firmware that fails the CRC check is never started: the tablet stays in its boot "
        "loader, and running Mendrix again finishes the update.\n"
        ".SH OPTIONS\n";
    for (const OptionDoc& option : OptionDocs()) {
        // .TP takes the next line as the tag and what follows as its indented text, so the head
        // and the text need a line each.
        page += ".TP\n.B " + Roff(OptionHead(option)) + "\n" + Roff(option.text) + "\n";
    }
    // .nf keeps the line breaks of the help text, which roff would otherwise fill into paragraphs.
    // The help has to end with a newline, or ".fi" would not start a line and would be printed.
    page += ".SS Virtual tablet options\n.nf\n" + Roff(VirtualTabletOptionsHelp()) + ".fi\n";
    page += ".SH EXIT STATUS\n";
    for (const ExitStatusDoc& status : ExitStatusDocs()) {
        // Keeps the table's own list of interrupt requests, unlike the help text, so the page does
        // not depend on the system it is made on.
        page += ".TP\n.B " + std::to_string(status.status) + "\n" + Roff(status.text) + "\n";
    }
    page +=
        ".SH FILES\n"
        ".TP\n"
        ".I /usr/lib/mendrix/Mendrix\n"
        "The program; /usr/bin/mendrix leads to it.\n"
        ".TP\n"
        ".I /usr/lib/mendrix/libTolvane.so\n"
        "The library that carries the firmware images.\n"
        ".TP\n"
        ".I /etc/mendrix/configRepairer.ini\n"
        "The product record: the tablet model (vendor ID, product ID, interface number) and the "
        "tablet in its boot loader (the same three), in section [Products], key 1. The program "
        "reads it beside itself, as /usr/lib/mendrix/configRepairer.ini, a link to this file.\n"
        ".TP\n"
        ".I /usr/lib/udev/rules.d/70\\-mendrix.rules\n"
        "The udev rule that lets the user at the seat open the tablet's hidraw nodes and its "
        "USB device node (for the switch into the boot loader) without root.\n"
        ".SH UDEV RULE\n"
        "Without the rule the device nodes belong to root and Mendrix says which node it may "
        "not open. The package installs the rule and reloads udev; after a manual installation "
        "copy\n"
        ".I 70\\-mendrix.rules\n"
        "to\n"
        ".I /etc/udev/rules.d/\n"
        "and run\n"
        ".B udevadm control \\-\\-reload\\-rules && udevadm trigger\n"
        "as root, then plug the tablet in again.\n"
        ".SH EXAMPLES\n"
        ".TP\n"
        ".B mendrix \\-\\-list\n"
        "Show the attached tablets and whether they can be opened.\n"
        ".TP\n"
        ".B mendrix \\-\\-cli\n"
        "Update the tablet from the terminal.\n"
        ".TP\n"
        ".B mendrix \\-\\-cli \\-\\-verify \\-\\-json\n"
        "Tell whether the tablet holds the built\\-in image, as JSON lines.\n"
        ".TP\n"
        ".B mendrix \\-\\-cli \\-\\-image firmware.hex\n"
        "Write an Intel HEX file instead of the built\\-in image.\n"
        ".TP\n"
        ".B mendrix \\-\\-cli \\-\\-simulate\n"
        "Run a whole update against the built\\-in virtual tablet.\n"
        ".SH SEE ALSO\n"
        ".BR udev (7)\n";
    return page;
}

std::string MarkdownTables() {
    std::string text = "| Option | What it does |\n|---|---|\n";
    for (const OptionDoc& option : OptionDocs()) {
        // The head is not passed through Cell, as no name or argument in the table holds a bar. A
        // row must stay on one line, so the texts may not contain a newline.
        text += "| `" + OptionHead(option) + "` | " + Cell(option.text) + " |\n";
    }
    text += "\n| Exit status | Meaning |\n|---|---|\n";
    for (const ExitStatusDoc& status : ExitStatusDocs()) {
        text += "| " + std::to_string(status.status) + " | " + Cell(status.text) + " |\n";
    }
    return text;
}

// Collects two lists from the table and sets them into a fixed shell function. The function works
// out which option the cursor's word belongs to, offers file names when that option takes a file,
// and otherwise offers the option names. With the cursor right after "=", the current word is that
// "=", so the script empties it before matching; otherwise no file name would fit.
std::string BashCompletion() {
    std::string words;     // every option name; "--name=" too where the value is optional
    std::string fileArgs;  // options followed by a file name: "--image" and "--trace="
    for (const OptionDoc& option : OptionDocs()) {
        const std::string_view argument = option.argument;
        for (const std::string& name : OptionNames(option)) {
            words += (words.empty() ? "" : " ") + name;
            // Both spellings are offered because the option is valid with and without a value:
            // "--trace" and "--trace=".
            if (argument.starts_with("[=")) words += " " + name + "=";
            if (argument.find("FILE") == std::string_view::npos) continue;
            // "--image FILE" is followed by the file; "--trace[=FILE]" only through its "=".
            fileArgs += (fileArgs.empty() ? "" : "|") + name;
            // The result is used as a shell case pattern, here "--image|--trace=". At least one
            // option has to take a FILE, since an empty pattern would be a syntax error in the
            // script.
            if (argument.starts_with("[=")) fileArgs += "=";
        }
    }
    // bash splits "--trace=FILE" at the "=" (COMP_WORDBREAKS): the word before the file name is
    // then "=" and the option stands before it.
    return "# bash completion for Mendrix and mendrix, written by mendrix-make-docs from the\n"
           "# program's table of options.\n"
           "_mendrix() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\"\" option=\"\"\n"
           "    [ \"$COMP_CWORD\" -ge 1 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    if [ \"$prev\" = \"=\" ] && [ \"$COMP_CWORD\" -ge 2 ]; then\n"
           "        option=\"${COMP_WORDS[COMP_CWORD-2]}=\"\n"
           "    elif [ \"$cur\" = \"=\" ]; then\n"
           "        option=\"$prev=\"\n"
           "        cur=\"\"\n"
           "    else\n"
           "        option=$prev\n"
           "    fi\n"
           "    case $option in\n"
           "        " +
           fileArgs +
           ")\n"
           "            compopt -o filenames 2>/dev/null\n"
           "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "            return\n"
           "            ;;\n"
           "    esac\n"
           "    COMPREPLY=($(compgen -W \"" +
           words +
           "\" -- \"$cur\"))\n"
           "    # An option whose value follows its \"=\" gets no space after it.\n"
           "    if [ ${#COMPREPLY[@]} -eq 1 ] && [ \"${COMPREPLY[0]: -1}\" = \"=\" ]; then\n"
           "        compopt -o nospace 2>/dev/null\n"
           "    fi\n"
           "}\n"
           "complete -F _mendrix Mendrix mendrix\n";
}
