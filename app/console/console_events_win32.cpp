#include <windows.h>

#include <atomic>

#include "app/console/console_events.h"

namespace {

// The control handler runs on a thread of its own that the system starts;
// it can reach nothing but a global. It sets the interrupt event, which the
// loop reads on its own thread.
std::atomic<HANDLE> g_interrupt{nullptr};
// Set once the loop's object is gone: the run has been aborted and its
// port closed.
std::atomic<HANDLE> g_done{nullptr};

// Closing the console window (or logging off) ends the process as soon as
// the handler returns, and at the latest after 5 s; the handler waits for
// the abort to finish within that time.
constexpr DWORD CLOSE_WAIT_MS = 4500;

BOOL WINAPI OnConsoleControl(DWORD type) {
    const HANDLE interrupt = g_interrupt.load();
    if (!interrupt)
        return FALSE;
    SetEvent(interrupt);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        if (const HANDLE done = g_done.load())
            WaitForSingleObject(done, CLOSE_WAIT_MS);
    }
    return TRUE;
}

} // namespace

struct ConsoleEvents::Impl {
    HANDLE wake = nullptr;
    HANDLE interrupt = nullptr;
    HANDLE done = nullptr;
    bool handlerSet = false;
    UINT oldOutputCp = 0;
    int columns = 0;       // the console's width when last looked at
    HANDLE keys = nullptr; // the console's input, read for Enter and Space
};

namespace {

// A console tells of a new width only through its input events, which a
// program run from a pipe never reads; the width is looked at instead
// whenever a wait ends (the terminal front end's waits last a second at
// the most while a run is drawn).
int ConsoleColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

} // namespace

ConsoleEvents::ConsoleEvents() : impl_(new Impl) {}

ConsoleEvents::~ConsoleEvents() {
    if (impl_->handlerSet)
        SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_interrupt.store(nullptr);
    if (impl_->oldOutputCp)
        SetConsoleOutputCP(impl_->oldOutputCp);
    // A handler still waiting may go on now; the handle stays open for it
    // (the process is about to end).
    if (impl_->done)
        SetEvent(impl_->done);
    if (impl_->interrupt)
        CloseHandle(impl_->interrupt);
    if (impl_->wake)
        CloseHandle(impl_->wake);
}

bool ConsoleEvents::Open() {
    impl_->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    impl_->interrupt = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    impl_->done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!impl_->wake || !impl_->interrupt || !impl_->done)
        return false;
    g_interrupt.store(impl_->interrupt);
    g_done.store(impl_->done);
    if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE))
        return false;
    impl_->handlerSet = true;
    // The front end writes UTF-8 and redraws its progress line with
    // terminal escapes; a console shows both only when asked to.
    const UINT outputCp = GetConsoleOutputCP();
    if (outputCp && outputCp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        impl_->oldOutputCp = outputCp;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (GetConsoleMode(out, &mode))
        SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    impl_->columns = ConsoleColumns();
    return true;
}

void ConsoleEvents::WatchKeys() {
    // Only a console's input can be waited for; a pipe is not read.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (in && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode))
        impl_->keys = in;
}

void ConsoleEvents::Wake() {
    SetEvent(impl_->wake);
}

int ConsoleEvents::Wait(int timeout_ms) {
    const HANDLE handles[3] = {impl_->wake, impl_->interrupt, impl_->keys};
    const DWORD first = WaitForMultipleObjects(impl_->keys ? 3 : 2, handles, FALSE,
                                               timeout_ms < 0 ? INFINITE : DWORD(timeout_ms));
    int events = 0;
    DWORD pending = 0;
    while (impl_->keys && GetNumberOfConsoleInputEvents(impl_->keys, &pending) && pending > 0) {
        INPUT_RECORD records[16];
        DWORD got = 0;
        if (!ReadConsoleInputA(impl_->keys, records, 16, &got) || got == 0)
            break;
        for (DWORD i = 0; i < got; i++) {
            const KEY_EVENT_RECORD &key = records[i].Event.KeyEvent;
            if (records[i].EventType == KEY_EVENT && key.bKeyDown &&
                (key.wVirtualKeyCode == VK_RETURN || key.wVirtualKeyCode == VK_SPACE))
                events |= KEY;
        }
    }
    const int columns = ConsoleColumns();
    if (columns != impl_->columns) {
        impl_->columns = columns;
        events |= RESIZED;
    }
    if (first != WAIT_OBJECT_0 && first != WAIT_OBJECT_0 + 1)
        return events;
    // Both may be set; take whichever is.
    if (WaitForSingleObject(impl_->wake, 0) == WAIT_OBJECT_0 || first == WAIT_OBJECT_0)
        events |= WOKEN;
    if (WaitForSingleObject(impl_->interrupt, 0) == WAIT_OBJECT_0 || first == WAIT_OBJECT_0 + 1)
        events |= INTERRUPTED;
    return events;
}
