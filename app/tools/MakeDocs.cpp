// mendrix-make-docs: writes the command line's documentation from the program's own table, so
// that the manual page and README never tell another story than --help.
//
//   mendrix-make-docs --man FILE       the manual page Mendrix.1
//   mendrix-make-docs --markdown       README's tables of options and exit statuses, to stdout
//   mendrix-make-docs --bash-completion FILE   the bash completion of Mendrix and mendrix

#include <cstdio>
#include <cstring>
#include <string>

#include "app/CommandLineDocs.h"

namespace {

int WriteFile(const char* path, const std::string& text) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::perror(path);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--man") == 0) return WriteFile(argv[2], ManPage());
    if (argc == 3 && std::strcmp(argv[1], "--bash-completion") == 0) {
        return WriteFile(argv[2], BashCompletion());
    }
    if (argc == 2 && std::strcmp(argv[1], "--markdown") == 0) {
        std::fputs(MarkdownTables().c_str(), stdout);
        return 0;
    }
    std::fputs("usage: mendrix-make-docs --man FILE | --markdown | --bash-completion FILE\n",
               stderr);
    return 2;
}
