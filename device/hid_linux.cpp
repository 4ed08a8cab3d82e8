// HID open on Linux: the device is a hidraw node, found by the vendor and
// product IDs that HIDIOCGRAWINFO reports, its report lengths taken from its
// report descriptor.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "device/device.h"
#include "device/hid_descriptor.h"

namespace {

const char *hid_dir() {
    const char *dir = getenv("KYVA_HID_DIR");
    return dir && *dir ? dir : "/dev";
}

int is_hidraw(const dirent *entry) {
    return strncmp(entry->d_name, "hidraw", 6) == 0;
}

uint16_t clamp16(uint32_t value) {
    return static_cast<uint16_t>(std::min<uint32_t>(value, 0xFFFF));
}

// Caps from the report descriptor; all zero when it cannot be read.
void read_caps(int fd, dev_port *port, FILE *trace) {
    port->Caps = {};
    port->HidNumberedReports = false;
    int size = 0;
    hidraw_report_descriptor descriptor{};
    errno = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) != 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
        dev_trace_last_error("ioctl(HIDIOCGRDESCSIZE): ", trace);
        return;
    }
    descriptor.size = static_cast<uint32_t>(size);
    if (ioctl(fd, HIDIOCGRDESC, &descriptor) != 0) {
        dev_trace_last_error("ioctl(HIDIOCGRDESC): ", trace);
        return;
    }
    dev_hid_report_info info;
    if (!dev_hid_parse_descriptor(descriptor.value, descriptor.size, &info))
        return;
    port->Caps.Usage = info.usage;
    port->Caps.UsagePage = info.usage_page;
    port->Caps.InputReportByteLength = clamp16(info.input_bytes);
    port->Caps.OutputReportByteLength = clamp16(info.output_bytes);
    port->Caps.FeatureReportByteLength = clamp16(info.feature_bytes);
    port->HidNumberedReports = info.numbered;
}

bool ids_match(int fd, uint32_t vendor_id, uint32_t product_id, FILE *trace) {
    hidraw_devinfo info{};
    errno = 0;
    if (ioctl(fd, HIDIOCGRAWINFO, &info) != 0) {
        dev_trace_last_error("ioctl(HIDIOCGRAWINFO): ", trace);
        return false;
    }
    return static_cast<uint16_t>(info.vendor) == vendor_id &&
           static_cast<uint16_t>(info.product) == product_id;
}

void close_fd(int fd) {
    if (fd >= 0)
        close(fd);
}

// Opens one node when it is the device asked for and usable; the port stays
// closed and nothing stays open otherwise.
bool try_open(dev_port *port, FILE *trace, const char *path, uint32_t vendor_id,
              uint32_t product_id) {
    // hidraw has no open without access; the ioctls need only a readable
    // descriptor, and this one is never read.
    errno = 0;
    const int query = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (query < 0) {
        dev_trace_last_error("open(query): ", trace);
        return false;
    }
    if (!ids_match(query, vendor_id, product_id, trace)) {
        close(query);
        return false;
    }
    // The cable serves one program at a time: a second one would interleave
    // its reports with ours. The lock lives as long as the query descriptor.
    if (flock(query, LOCK_EX | LOCK_NB) != 0) {
        dev_trace_last_error("flock: ", trace);
        close(query);
        return false;
    }
    read_caps(query, port, trace);
    if (!dev_hid_caps_usable(port->Caps, path, trace)) {
        close(query);
        return false;
    }
    // A read and a write may be outstanding at once, each on its own descriptor.
    errno = 0;
    const int writer = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    dev_trace_last_error("open(write): ", trace);
    errno = 0;
    const int reader = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    dev_trace_last_error("open(read): ", trace);
    if (writer < 0 || reader < 0) {
        close_fd(writer);
        close_fd(reader);
        close(query);
        return false;
    }
    port->DeviceHandle = query;
    port->WriteHandle = writer;
    port->ReadHandle = reader;
    port->InterfaceType = DEV_IF_HID;
    snprintf(port->DevicePath, sizeof port->DevicePath, "%s", path);
    dev_port_create_events(port, trace);
    if (trace)
        fprintf(trace,
                "%s\nDeviceHandle %d\nWriteHandle %d\nReadHandle %d\nUsage %u\nUsagePage %u\n"
                "InputReportByteLength %u\nOutputReportByteLength %u\n"
                "FeatureReportByteLength %u\n",
                path, query, writer, reader, port->Caps.Usage, port->Caps.UsagePage,
                port->Caps.InputReportByteLength, port->Caps.OutputReportByteLength,
                port->Caps.FeatureReportByteLength);
    return true;
}

} // namespace

int dev_port_open_hid(dev_port *port, FILE *trace, uint32_t vendor_id, uint32_t product_id) {
    if (!port || port->InterfaceType != DEV_IF_CLOSED)
        return DEV_OPEN_HID_BAD_PARAMS;
    port->DeviceHandle = DEV_NO_HANDLE;
    const char *dir = hid_dir();
    dirent **names = nullptr;
    // Version order: hidraw2 before hidraw10, as the kernel numbers them.
    errno = 0;
    const int count = scandir(dir, &names, is_hidraw, versionsort);
    if (count < 0) {
        dev_trace_last_error("scandir: ", trace);
        return DEV_OPEN_HID_NOT_FOUND;
    }
    bool opened = false;
    for (int i = 0; i < count; ++i) {
        char path[DEV_PATH_SIZE];
        const int n = snprintf(path, sizeof path, "%s/%s", dir, names[i]->d_name);
        if (!opened && n > 0 && n < DEV_PATH_SIZE)
            opened = try_open(port, trace, path, vendor_id, product_id);
        free(names[i]);
    }
    free(names);
    if (!opened) {
        port->Caps = {};
        port->HidNumberedReports = false;
    }
    return opened ? DEV_OPEN_OK : DEV_OPEN_HID_NOT_FOUND;
}
