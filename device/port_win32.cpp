// Handles and events of the port record on Windows.
#include "device/device.h"
#include "device/handle_win32.h"
#include "device/port_handles.h"

void dev_handle_close(dev_handle handle) {
    if (dev_handle_valid(handle))
        CloseHandle(dev_win_handle(handle));
}

// A manual-reset event that starts signalled. It has no name: a named one
// would be the same object in every running copy of the program, and one
// program's finished read would end another's wait.
dev_handle dev_event_create() {
    SetLastError(0);
    return dev_from_win_handle(CreateEventA(nullptr, TRUE, TRUE, nullptr));
}

uint32_t dev_trace_last_error(const char *label, FILE *trace) {
    const uint32_t code = GetLastError();
    if (label && trace && code)
        fprintf(trace, "%s GetLastError %u\n", label, static_cast<unsigned>(code));
    return code;
}
