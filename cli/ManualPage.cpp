// Writes tonquill's manual page (roff) to the file named by its argument:
// run by the build to make tonquill.1 from the option table that --help
// shows.
#include <cstdio>

#include "cli/TonquillCommand.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tonquill_manual_page OUTPUT\n", stderr);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fputs(manualPage().c_str(), out) >= 0;
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
