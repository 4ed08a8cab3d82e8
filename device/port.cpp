// The port record's life: reset, close, and the completion events, on the
// handle and event primitives of the platform's port file.
#include "device/device.h"
#include "device/port_handles.h"

namespace {

void close_handle(dev_handle *handle) {
    if (dev_handle_valid(*handle))
        dev_handle_close(*handle);
    *handle = DEV_NO_HANDLE;
}

// Creates one event, signalled as it starts, and points its overlapped
// block at it; an event that exists is left alone.
void create_event(dev_handle *event, dev_overlapped *overlapped, const char *label, FILE *trace) {
    if (dev_handle_valid(*event))
        return;
    *event = dev_event_create();
    dev_trace_last_error(label, trace);
    overlapped->hEvent = *event;
    overlapped->Offset = 0;
    overlapped->OffsetHigh = 0;
}

} // namespace

void dev_port_reset(dev_port *port) {
    if (!port)
        return;
    // A closed record may still hold the events of its last run; an open one
    // shares nothing we may close here, so it only forgets.
    if (port->InterfaceType == DEV_IF_CLOSED)
        dev_port_release_events(port);
    port->InterfaceType = DEV_IF_CLOSED;
    port->IoSystemError = 0;
    port->DeviceHandle = DEV_NO_HANDLE;
    port->ReadHandle = DEV_NO_HANDLE;
    port->WriteHandle = DEV_NO_HANDLE;
    port->hReadEventObject = DEV_NO_HANDLE;
    port->hWriteEventObject = DEV_NO_HANDLE;
    port->DevicePath[0] = '\0';
    port->OpenError = 0;
    port->OpenSystemError = 0;
    port->Baud = 0;
}

void dev_port_close(dev_port *port) {
    if (!port)
        return;
    close_handle(&port->DeviceHandle);
    if (port->ReadHandle != port->WriteHandle)
        close_handle(&port->ReadHandle);
    close_handle(&port->WriteHandle);
    port->ReadHandle = DEV_NO_HANDLE;
    port->InterfaceType = DEV_IF_CLOSED;
}

void dev_port_create_events(dev_port *port, FILE *trace) {
    if (!port)
        return;
    create_event(&port->hReadEventObject, &port->ReadOverlapped, "CreateEvent(Read): ", trace);
    create_event(&port->hWriteEventObject, &port->WriteOverlapped, "CreateEvent(Write): ", trace);
}

void dev_port_release_events(dev_port *port) {
    if (!port)
        return;
    close_handle(&port->hReadEventObject);
    close_handle(&port->hWriteEventObject);
    port->ReadOverlapped.hEvent = DEV_NO_HANDLE;
    port->WriteOverlapped.hEvent = DEV_NO_HANDLE;
}

void dev_port_adopt_serial(dev_port *port, FILE *trace, const char *path, dev_handle handle,
                           int32_t baud) {
    port->Baud = baud;
    port->ReadHandle = handle;
    port->WriteHandle = handle;
    port->InterfaceType = DEV_IF_SERIAL;
    snprintf(port->DevicePath, sizeof port->DevicePath, "%s", path);
    dev_port_create_events(port, trace);
}

void dev_port_adopt_hid(dev_port *port, FILE *trace, const char *path, dev_handle query,
                        dev_handle writer, dev_handle reader) {
    port->DeviceHandle = query;
    port->WriteHandle = writer;
    port->ReadHandle = reader;
    port->InterfaceType = DEV_IF_HID;
    snprintf(port->DevicePath, sizeof port->DevicePath, "%s", path);
    dev_port_create_events(port, trace);
    if (trace)
        fprintf(trace,
                "%s\nDeviceHandle %lld\nWriteHandle %lld\nReadHandle %lld\nUsage %u\n"
                "UsagePage %u\nInputReportByteLength %u\nOutputReportByteLength %u\n"
                "FeatureReportByteLength %u\n",
                path, static_cast<long long>(query), static_cast<long long>(writer),
                static_cast<long long>(reader), port->Caps.Usage, port->Caps.UsagePage,
                port->Caps.InputReportByteLength, port->Caps.OutputReportByteLength,
                port->Caps.FeatureReportByteLength);
}
