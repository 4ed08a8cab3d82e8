// Windows details of the serial open that tests look at directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

// The device to open for a port name: "COMn" (n from 1 to 256) becomes
// "\\.\COMn", written into buf (the only form that reaches COM10 and up);
// any other name is a path and comes back unchanged.
const char *dev_serial_device_path(const char *name, char *buf, size_t size);

// The line settings of the device on top of what the driver reported:
// the baud rate, 8N1, no CTS, DSR or XON/XOFF flow control, RTS raised
// when rts is nonzero and held low otherwise. Every other member (DTR
// among them) stays as it was.
void dev_serial_set_line(DCB *dcb, int32_t baud, uint32_t rts);

// The time-outs: a read ends when its buffer is full, 1 ms after a byte
// when no other follows, or n + 1 ms after it started for n bytes asked,
// with what came (possibly nothing); a write of n bytes within n + 1 ms.
COMMTIMEOUTS dev_serial_timeouts();
