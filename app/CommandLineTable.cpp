/*
 * Holds the wording of the options and exit statuses as two constant arrays and hands them out as
 * read-only views. The documentation code walks these views from first to last, so the order of
 * the rows here is the order in which users see them. Nothing in the arrays drives the parsing:
 * ParseAppOptions knows the option names on its own, so an option that is added, renamed or
 * removed has to be changed in both places, or the help and the program will disagree.
 */
#include "app/CommandLineTable.h"

#include "app/ExitStatus.h"

namespace {

// Each row gives the names, the argument and the text, and the first two are also read by code.
// Several names are separated by a comma and one blank, as in "-h, --help", because the completion
// splits them there. An empty argument means that the option takes none; one that starts with "[="
// is optional and joined to the name; the word FILE in it makes the completion offer file names.
// The text is plain, on one line and without markup: each output wraps or escapes it for itself,
// and a newline would break the Markdown row.
constexpr OptionDoc kOptions[] = {
    {"--cli", "",
     "Run the update at once, without a window: status texts on standard output, messages on "
     "standard error."},
    {"--list", "",
     "List every attached tablet of the configured model in port order: its USB port, its mode "
     "(application or boot loader), interface, device node and whether this user may open it. "
     "Sends nothing to the tablets."},
    {"--verify", "",
     "Headless: switch the tablet into its boot loader, read the boot loader's version and the "
     "CRC of its firmware over the image's range, start the firmware again and say whether it "
     "is the image's. Never erases or writes. A tablet found in its boot loader is started when "
     "its firmware equals the image, and otherwise left there."},
    {"--device", "PORT",
     "Update, verify or list only the tablet at USB port PORT, as --list shows it (window, "
     "--cli, --verify, --list). Without it --cli and --verify update the first tablet in port "
     "order, and when several are attached a line beside the status says which; the window "
     "lists them to pick one or update all. A port with no tablet ends with exit status 4 and "
     "names the ports that have one."},
    {"--all", "",
     "With --cli or --verify: update (or verify) every tablet of the model attached at the start, "
     "all at once, each with its own connection. Every line of a tablet starts with its port in "
     "brackets (with --json every object carries \"port\"); a summary line per tablet follows "
     "at the end. Exit status 0 only when every tablet ended well, otherwise that of the first "
     "tablet in port order that did not. Ctrl-C stops every update and says what each tablet "
     "is left with; the run then ends with exit status 130, and with --json its result carries "
     "\"interrupted\": true. A tablet plugged in during the run is not taken."},
    {"--image", "FILE",
     "Write the Intel HEX file FILE instead of the image built into Mendrix (window, --cli and "
     "--verify). The whole file is checked before anything is sent to the tablet."},
    {"--json", "",
     "With --cli, --list or --verify: write one JSON object per line on standard output for "
     "every status text, progress step, message and the result with its exit status."},
    {"--simulate", "[=OPTIONS]",
     "Talk to the built-in virtual tablet instead of the USB bus; OPTIONS is key=value,... as "
     "listed under 'Virtual tablet options' in --help."},
    {"--trace", "[=FILE]",
     "Log every HID report sent and received to FILE (default: standard error). FILE is never "
     "written through a symbolic link and may not be a FIFO, a device other than /dev/null, a "
     "file on /proc, /sys or another kernel file system, the virtual tablet's state file, or a "
     "file Mendrix needs (the image, configRepairer.ini, the program, its library). It is "
     "emptied only once something is sent to a tablet: a run that sends nothing (no display, no "
     "tablet, --list, a bad image or configuration, a tablet held by another program) leaves an "
     "existing FILE as it was. With --all each tablet's lines start "
     "with its port in brackets. Lines that cannot be written never stop the update; the end "
     "says the trace is incomplete."},
    {"--print-config", "",
     "Print the product record of configRepairer.ini as six decimal numbers and exit (exit 3 "
     "when the file holds no product record). A field that looks mistyped (text after its "
     "number, empty, out of range, other than six fields) is named on standard error."},
    {"-v, --verbose", "", "Write the debug channel to standard error."},
    {"--version", "", "Print the version and exit."},
    {"-h, --help", "", "Print the usage, the options and the exit statuses, and exit."},
};

// The numbers come from the constants of ExitStatus.h, so a changed value shows up in the
// documentation by itself. Figures inside the texts, such as the 20 attempts or the 1 MiB, are
// plain words and have to follow the code by hand. The kExitInterrupted row must begin with
// "Interrupted (" and close its list with the first ")", because the help text puts the running
// system's own list there. As with the options, each text is a single line of plain words.
constexpr ExitStatusDoc kExitStatuses[] = {
    {kExitSuccess,
     "Burn success. With --verify: the firmware is current (a tablet found in its boot loader "
     "is then started). With --list: a tablet was found. With --all: so for every tablet."},
    {kExitVerificationFailed,
     "Verification failed (the tablet's CRC differs from the image's): the new firmware is not "
     "started and the tablet stays in its boot loader; run Mendrix again."},
    {kExitUsage,
     "Usage error: an unknown option, an option of one value given twice, bad --simulate "
     "options, a trace or state file that cannot or may not be written (see --trace; a state "
     "file's folder is tried at the start)."},
    {kExitConfigMissing,
     "configRepairer.ini was not found beside the program, or is no regular file (a directory, "
     "FIFO or device, or larger than 1 MiB); with --print-config also when it holds no product "
     "record."},
    {kExitNoDevice,
     "No tablet was found (plug it in, check the cable), or its device node may not be "
     "opened, or no tablet is at the --device port."},
    {kExitNoBootLoader,
     "The tablet did not come back in its boot loader (20 attempts), or the request that "
     "switches it there could not be sent (the message names the node and why)."},
    {kExitNoImage,
     "No firmware image: none for the configured tablet model, or the --image file cannot be "
     "read or is no regular file (a FIFO, device or directory is refused unread)."},
    {kExitNoResponse,
     "The tablet stopped answering (the status text names the command). When it was READ_CRC "
     "after the whole image, the firmware is written but not verified: run --verify to check "
     "and start it."},
    {kExitBadImage,
     "The firmware image is damaged (the status text names the line and the fault); nothing "
     "was sent to the tablet."},
    {kExitNoDisplay, "No display for the window, or its X server does not answer (use --cli)."},
    {kExitUnplugged, "The tablet went away during the update: plug it in again and run Mendrix."},
    {kExitFirmwareDiffers, "--verify: the tablet's firmware differs from the image."},
    {kExitInBootLoader,
     "--verify: the tablet was in its boot loader with a firmware other than the image's and "
     "was left there; run an update to write and start its firmware."},
    {kExitTabletHeld,
     "Another program (another Mendrix, a window or a script) is updating this tablet; nothing "
     "was sent to it. The message names that program's process when the system tells it. Wait "
     "until it has finished. Also when the lock that holds the tablet for the whole machine "
     "cannot be made (/dev/shm read-only or full, something else at the lock file's name): the "
     "message names the file and why."},
    {kExitInterrupted,
     "Interrupted (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT): \"Update interrupted.\" or "
     "\"Verification interrupted.\"; standard error says what the tablet is left with. With "
     "--all also when a tablet had failed before."},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count to be updated. It owns
// nothing, but the array lives as long as the program, so callers may keep it.
std::span<const OptionDoc> OptionDocs() {
    return kOptions;
}

// The statuses need not be consecutive: a row's number is its status member, not its place in the
// span. Like the options, the rows stay valid for the whole run.
std::span<const ExitStatusDoc> ExitStatusDocs() {
    return kExitStatuses;
}
