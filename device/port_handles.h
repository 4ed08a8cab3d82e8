// The two things the port record's life needs from the system: closing one
// handle and creating one completion event. Each platform's port file
// provides them; device/port.cpp builds reset, close and the events on them.
#pragma once

#include "device/device.h"

// Closes a valid handle; ignores DEV_NO_HANDLE.
void dev_handle_close(dev_handle handle);
// A new event, private to the port and signalled as it starts, or
// DEV_NO_HANDLE (the system's last error says why).
dev_handle dev_event_create();
// Makes a serial open's one handle the port's, for reads and writes alike,
// with the device's path and the completion events.
void dev_port_adopt_serial(dev_port *port, FILE *trace, const char *path, dev_handle handle,
                           int32_t baud);
// Makes a HID open's three handles the port's, with the device's path and
// the completion events, and traces what was opened.
void dev_port_adopt_hid(dev_port *port, FILE *trace, const char *path, dev_handle query,
                        dev_handle writer, dev_handle reader);
