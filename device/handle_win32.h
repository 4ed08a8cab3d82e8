// Between the port record's handles and the system's: a dev_handle holds a
// HANDLE's bits, and both null and INVALID_HANDLE_VALUE become DEV_NO_HANDLE,
// so that dev_handle_valid says the same as "neither null nor invalid".
#pragma once

#include <cerrno>

#include <windows.h>

#include "device/device.h"

inline HANDLE dev_win_handle(dev_handle handle) {
    return dev_handle_valid(handle) ? reinterpret_cast<HANDLE>(handle) : nullptr;
}

inline dev_handle dev_from_win_handle(HANDLE handle) {
    return handle && handle != INVALID_HANDLE_VALUE ? reinterpret_cast<dev_handle>(handle)
                                                    : DEV_NO_HANDLE;
}

// A failed open's system error as the errno value that dev_port.OpenError
// holds on every platform. A serial port that another program holds
// refuses with "access denied": Windows opens it for one program only.
inline int32_t dev_open_error_from_win(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return EBUSY;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return ENOTTY;
    default:
        return EIO;
    }
}
