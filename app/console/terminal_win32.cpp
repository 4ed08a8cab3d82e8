// The console behind a C stream: redrawing in place needs a console that
// takes terminal escapes (Windows 10 and later, and Wine's).
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "app/console/terminal.h"

namespace {

HANDLE ConsoleOf(int fd) {
    if (!_isatty(fd))
        return nullptr;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

} // namespace

bool CanRedraw(int fd) {
    const char *term = getenv("TERM");
    if (term && strcmp(term, "dumb") == 0)
        return false;
    const HANDLE console = ConsoleOf(fd);
    DWORD mode;
    if (!console || !GetConsoleMode(console, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int TerminalColumns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE console = ConsoleOf(fd);
    if (console && GetConsoleScreenBufferInfo(console, &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    const char *columns = getenv("COLUMNS");
    const int value = columns ? atoi(columns) : 0;
    return value > 0 ? value : 80;
}

int TerminalRows(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE console = ConsoleOf(fd);
    if (console && GetConsoleScreenBufferInfo(console, &info))
        return info.srWindow.Bottom - info.srWindow.Top + 1;
    const char *lines = getenv("LINES");
    const int value = lines ? atoi(lines) : 0;
    return value > 0 ? value : 24;
}
