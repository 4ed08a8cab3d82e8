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

// The part of the console's buffer that its window shows.
bool ConsoleWindow(int fd, SMALL_RECT *window) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE console = ConsoleOf(fd);
    if (!console || !GetConsoleScreenBufferInfo(console, &info))
        return false;
    *window = info.srWindow;
    return true;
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
    SMALL_RECT window;
    return ConsoleWindow(fd, &window) ? window.Right - window.Left + 1
                                      : SizeFromEnvironment("COLUMNS", 80);
}

int TerminalRows(int fd) {
    SMALL_RECT window;
    return ConsoleWindow(fd, &window) ? window.Bottom - window.Top + 1
                                      : SizeFromEnvironment("LINES", 24);
}

// A process has one console: two streams that are both consoles are it.
bool SameTerminal(int fd, int other) {
    return ConsoleOf(fd) && ConsoleOf(other);
}
