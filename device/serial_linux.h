// Linux details of the serial open that tests look at directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <termios.h>

// The device to open for a port name: "COMn" (n from 1) names /dev/ttyS(n-1),
// written into buf; any other name is a path and comes back unchanged.
const char *dev_serial_device_path(const char *name, char *buf, size_t size);

// The termios speed for a baud rate; 0 (B0) when the rate is not supported.
speed_t dev_serial_speed(int32_t baud);

// Asks the driver to pass bytes on at once (ASYNC_LOW_LATENCY); USB serial
// adapters otherwise hold them back for up to 16 ms. Returns 1 when set, 0
// when the port has no such setting (a pseudo-terminal, many PC UARTs); the
// failure is traced and otherwise harmless.
int dev_serial_request_low_latency(int fd, FILE *trace);
