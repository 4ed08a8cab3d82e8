// Windows details of the serial open that tests look at directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

// The device to open for a port name: a COMn name as dev_serial_com_number
// reads it becomes "\\.\COMn", written into buf (the only form that
// reaches COM10 and up); any other name is a path and comes back unchanged.
const char *dev_serial_device_path(const char *name, char *buf, size_t size);

// The line settings of the device, every member written: the baud rate,
// 8N1, binary, no parity check, no flow control of any kind, no DSR
// sensitivity, no byte replaced or dropped (fErrorChar, fNull), no abort on
// a line error, RTS raised when rts is nonzero and held low otherwise. Only
// DTR is kept as the driver reported it.
void dev_serial_set_line(DCB *dcb, int32_t baud, uint32_t rts);

// Writes the line settings at open: SetCommState, or a test's recorder.
extern BOOL(WINAPI *dev_serial_write_state)(HANDLE handle, DCB *dcb);

// The time-outs: a read ends when its buffer is full, 1 ms after a byte
// when no other follows, or n + 1 ms after it started for n bytes asked,
// with what came (possibly nothing); a write of n bytes within n + 1 ms.
COMMTIMEOUTS dev_serial_timeouts();
