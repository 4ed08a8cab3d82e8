#include "app/console/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool CanRedraw(int fd) {
    const char *term = getenv("TERM");
    return isatty(fd) && !(term && strcmp(term, "dumb") == 0);
}

int TerminalColumns(int fd) {
    winsize size = {};
    // The call can succeed yet report 0 columns, where no size was ever set.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return SizeFromEnvironment("COLUMNS", 80);
}

int TerminalRows(int fd) {
    winsize size = {};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
        return size.ws_row;
    return SizeFromEnvironment("LINES", 24);
}

bool SameTerminal(int fd, int other) {
    struct stat one, two;
    return isatty(fd) && isatty(other) && fstat(fd, &one) == 0 && fstat(other, &two) == 0 &&
           one.st_rdev == two.st_rdev;
}
