// mendrix-make-docs: writes the command line's documentation from the program's own table, so
// that the manual page and README never tell another story than --help.
//
//   mendrix-make-docs --man FILE       the manual page Mendrix.1
//   mendrix-make-docs --markdown       README's tables of options and exit statuses, to stdout

#include <cstdio>
#include <cstring>
#include <string>

#include "app/CommandLineDocs.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--man") == 0) {
        std::FILE* out = std::fopen(argv[2], "wb");
        if (out == nullptr) {
            std::perror(argv[2]);
            return 1;
        }
        const std::string page = ManPage();
        const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
        return std::fclose(out) == 0 && written ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--markdown") == 0) {
        std::fputs(MarkdownTables().c_str(), stdout);
        return 0;
    }
    std::fputs("usage: mendrix-make-docs --man FILE | --markdown\n", stderr);
    return 2;
}
