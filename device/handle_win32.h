// Between the port record's handles and the system's: a dev_handle holds a
// HANDLE's bits, and both null and INVALID_HANDLE_VALUE become DEV_NO_HANDLE,
// so that dev_handle_valid says the same as "neither null nor invalid".
#pragma once

#include <windows.h>

#include "device/device.h"

inline HANDLE dev_win_handle(dev_handle handle) {
    return dev_handle_valid(handle) ? reinterpret_cast<HANDLE>(handle) : nullptr;
}

inline dev_handle dev_from_win_handle(HANDLE handle) {
    return handle && handle != INVALID_HANDLE_VALUE ? reinterpret_cast<dev_handle>(handle)
                                                    : DEV_NO_HANDLE;
}
