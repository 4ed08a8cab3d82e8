// Handles and events of the port record on Linux: file descriptors, and
// eventfds (one per direction) that a wait watches beside the device so
// that it can be woken or cancelled.
#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

#include "device/device.h"
#include "device/port_handles.h"

void dev_handle_close(dev_handle handle) {
    if (dev_handle_valid(handle))
        close(static_cast<int>(handle));
}

dev_handle dev_event_create() {
    errno = 0;
    const int fd = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd >= 0 ? fd : DEV_NO_HANDLE;
}

// errno, traced in the same line as on every platform.
uint32_t dev_trace_last_error(const char *label, FILE *trace) {
    const uint32_t code = static_cast<uint32_t>(errno);
    if (label && trace && code)
        fprintf(trace, "%s GetLastError %u\n", label, code);
    return code;
}
