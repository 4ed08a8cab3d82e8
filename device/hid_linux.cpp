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
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "device/device.h"
#include "device/hid_descriptor.h"
#include "device/port_handles.h"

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

// The cable's serial number is `serial`, as the kernel has it from USB.
bool serial_matches(int fd, const char *serial, FILE *trace) {
    if (!serial || !*serial)
        return true;
    char uniq[128] = "";
    errno = 0;
    if (ioctl(fd, HIDIOCGRAWUNIQ(sizeof uniq - 1), uniq) < 0) {
        dev_trace_last_error("ioctl(HIDIOCGRAWUNIQ): ", trace);
        return false;
    }
    return strcmp(uniq, serial) == 0;
}

void close_fd(int fd) {
    if (fd >= 0)
        close(fd);
}

// What a node is, as far as the system tells without opening it: the HID
// bus, vendor and product IDs in sysfs. Only the real /dev has them there.
enum { NODE_OTHER = 0, NODE_MATCHES = 1, NODE_UNKNOWN = -1 };
int sysfs_identity(const char *dir, const char *name, uint32_t vendor_id, uint32_t product_id) {
    if (strcmp(dir, "/dev") != 0)
        return NODE_UNKNOWN;
    char path[DEV_PATH_SIZE];
    const int n = snprintf(path, sizeof path, "/sys/class/hidraw/%s/device/uevent", name);
    if (n <= 0 || n >= int(sizeof path))
        return NODE_UNKNOWN;
    FILE *uevent = fopen(path, "re");
    if (!uevent)
        return NODE_UNKNOWN;
    int identity = NODE_UNKNOWN;
    char line[256];
    unsigned bus = 0, vendor = 0, product = 0;
    while (fgets(line, sizeof line, uevent)) {
        if (sscanf(line, "HID_ID=%x:%x:%x", &bus, &vendor, &product) == 3) {
            identity = (vendor & 0xFFFF) == vendor_id && (product & 0xFFFF) == product_id
                           ? NODE_MATCHES
                           : NODE_OTHER;
            break;
        }
    }
    fclose(uevent);
    return identity;
}

// try_open's answers besides an errno value: opened, or not the device.
enum { NODE_OPENED = 0, NODE_NOT_IT = -1, NODE_DENIED_UNKNOWN = -2 };

// Opens one node when it is the device asked for and usable; the port stays
// closed and nothing stays open otherwise. A node that is (or, unreadable,
// may be) the device but cannot be used gives the reason as an errno value.
int try_open(dev_port *port, FILE *trace, const char *dir, const char *name, uint32_t vendor_id,
             uint32_t product_id, const char *serial) {
    char path[DEV_PATH_SIZE];
    const int n = snprintf(path, sizeof path, "%s/%s", dir, name);
    if (n <= 0 || n >= DEV_PATH_SIZE)
        return NODE_NOT_IT;
    // hidraw has no open without access; the ioctls need only a readable
    // descriptor, and this one is never read.
    errno = 0;
    const int query = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (query < 0) {
        const int error = errno;
        dev_trace_last_error("open(query): ", trace);
        if (error != EACCES && error != EPERM)
            return NODE_NOT_IT;
        switch (sysfs_identity(dir, name, vendor_id, product_id)) {
        case NODE_OTHER:
            return NODE_NOT_IT;
        case NODE_MATCHES:
            return error;
        default:
            return NODE_DENIED_UNKNOWN;
        }
    }
    if (!ids_match(query, vendor_id, product_id, trace) || !serial_matches(query, serial, trace)) {
        close(query);
        return NODE_NOT_IT;
    }
    // The cable serves one program at a time: a second one would interleave
    // its reports with ours. The lock lives as long as the query descriptor.
    if (flock(query, LOCK_EX | LOCK_NB) != 0) {
        dev_trace_last_error("flock: ", trace);
        close(query);
        return EBUSY;
    }
    read_caps(query, port, trace);
    if (!dev_hid_caps_usable(port->Caps, path, trace)) {
        close(query);
        return ENOTSUP;
    }
    // A read and a write may be outstanding at once, each on its own descriptor.
    errno = 0;
    const int writer = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    const int write_error = errno;
    dev_trace_last_error("open(write): ", trace);
    errno = 0;
    const int reader = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int read_error = errno;
    dev_trace_last_error("open(read): ", trace);
    if (writer < 0 || reader < 0) {
        close_fd(writer);
        close_fd(reader);
        close(query);
        return writer < 0 ? write_error : read_error;
    }
    // Nothing an earlier run left waits here: hidraw gives each descriptor a
    // queue of its own, empty at the open. An answer that comes late is
    // dropped by its sequence byte (transport).
    dev_port_adopt_hid(port, trace, path, query, writer, reader);
    return NODE_OPENED;
}

} // namespace

int dev_port_open_hid(dev_port *port, FILE *trace, uint32_t vendor_id, uint32_t product_id) {
    return dev_port_open_hid_selected(port, trace, vendor_id, product_id, nullptr, nullptr);
}

int dev_port_open_hid_selected(dev_port *port, FILE *trace, uint32_t vendor_id, uint32_t product_id,
                               const char *node, const char *serial) {
    if (!port || port->InterfaceType != DEV_IF_CLOSED)
        return DEV_OPEN_HID_BAD_PARAMS;
    port->DeviceHandle = DEV_NO_HANDLE;
    port->DevicePath[0] = '\0';
    port->OpenError = ENODEV;
    // A node named is the only one looked at: its folder is searched for
    // its name alone.
    std::string dir_text = hid_dir();
    std::string node_name;
    if (node && *node) {
        const char *slash = strrchr(node, '/');
        dir_text = slash ? std::string(node, size_t(slash - node)) : ".";
        node_name = slash ? slash + 1 : node;
        if (dir_text.empty())
            dir_text = "/";
    }
    const char *dir = dir_text.c_str();
    dirent **names = nullptr;
    // Version order: hidraw2 before hidraw10, as the kernel numbers them.
    errno = 0;
    const int count = node_name.empty() ? scandir(dir, &names, is_hidraw, versionsort)
                                        : scandir(dir, &names, nullptr, versionsort);
    if (count < 0) {
        dev_trace_last_error("scandir: ", trace);
        return DEV_OPEN_HID_NOT_FOUND;
    }
    // The reason kept is the device's own when a node was it, else that a
    // node could not be read to tell, else that none was it.
    bool opened = false;
    bool found = false;
    for (int i = 0; i < count; ++i) {
        const bool named = node_name.empty() || node_name == names[i]->d_name;
        const int answer = opened || !named ? NODE_NOT_IT
                                            : try_open(port, trace, dir, names[i]->d_name,
                                                       vendor_id, product_id, serial);
        opened = opened || answer == NODE_OPENED;
        const bool first_found = answer > 0 && !found;
        const bool first_unreadable = answer == NODE_DENIED_UNKNOWN && !port->DevicePath[0];
        if (!opened && (first_found || first_unreadable)) {
            found = found || first_found;
            port->OpenError = first_found ? answer : EACCES;
            // try_open took only names that fit.
            if (snprintf(port->DevicePath, sizeof port->DevicePath, "%s/%s", dir,
                         names[i]->d_name) >= DEV_PATH_SIZE)
                port->DevicePath[0] = '\0';
        }
        free(names[i]);
    }
    free(names);
    if (opened) {
        port->OpenError = 0;
    } else {
        port->Caps = {};
        port->HidNumberedReports = false;
    }
    return opened ? DEV_OPEN_HID_OK : DEV_OPEN_HID_NOT_FOUND;
}
