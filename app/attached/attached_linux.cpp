// The attached interfaces on Linux, from sysfs: the hidraw nodes' HID IDs
// (or, in a KYVA_HID_DIR that sysfs does not describe, the nodes' own
// answers), and for each serial port the USB device above it.
#include "app/attached/attached.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/machine/sysfs_files.h"
#include "device/device.h"
#include "device/serial_scan_linux.h"

namespace {

enum { MAX_PORTS = 128 };

// The names in `dir` that start with `prefix`, in version order, so hidraw2 comes before hidraw10.
// An empty prefix matches every name, "." and ".." included. A directory that cannot be read gives
// a count of -1, which skips the loop and returns an empty list.
std::vector<std::string> Names(const std::string &dir, const char *prefix) {
    std::vector<std::string> names;
    dirent **entries = nullptr;
    const int count = scandir(dir.c_str(), &entries, nullptr, versionsort);
    for (int i = 0; i < count; i++) {
        if (strncmp(entries[i]->d_name, prefix, strlen(prefix)) == 0)
            names.push_back(entries[i]->d_name);
        // scandir allocates each entry and the array separately; the name was copied above, so the
        // entry can go now.
        free(entries[i]);
    }
    free(entries);
    return names;
}

// The USB device that a tty hangs from.
void AddUsbIdentity(const std::string &sysRoot, const std::string &tty, AttachedInterface *entry) {
    const std::string dir = UsbDeviceAbove(sysRoot, sysRoot + "/class/tty/" + tty + "/device");
    // A port with no USB device above it keeps its USB fields empty, which AttachedText and
    // AttachedJson take as no identity.
    if (dir.empty())
        return;
    entry->vendorId = FirstLine(dir + "/idVendor");
    entry->productId = FirstLine(dir + "/idProduct");
    entry->product = FirstLine(dir + "/product");
    entry->serial = FirstLine(dir + "/serial");
}

// The /dev/serial/by-id/ link that leads to `node`, if any.
std::string ById(const std::string &devRoot, const std::string &node) {
    const std::string dir = devRoot + "/serial/by-id";
    const std::string target = RealPathOf(node);
    for (const std::string &name : Names(dir, "")) {
        // Both sides are resolved, since the link and the node are different paths to one device.
        // An empty target is ruled out first, or it would equal a link that also resolves to
        // nothing. The dot test drops "." and "..", which the empty prefix lets through.
        if (name[0] != '.' && !target.empty() && RealPathOf(dir + "/" + name) == target)
            return dir + "/" + name;
    }
    return "";
}

// The cable's IDs and serial number as sysfs gives them for a node of the
// real /dev; false when sysfs does not describe it.
bool HidFromSysfs(const std::string &sysRoot, const std::string &name, unsigned *vendor,
                  unsigned *product, std::string *serial) {
    FILE *uevent = fopen((sysRoot + "/class/hidraw/" + name + "/device/uevent").c_str(), "re");
    if (!uevent)
        return false;
    bool found = false;
    char line[256];
    unsigned bus;
    while (fgets(line, sizeof line, uevent)) {
        line[strcspn(line, "\n")] = '\0';
        // A line "HID_ID=0003:00001209:00000003" gives vendor 0x1209 and product 3. Only this line
        // decides the result; a missing HID_UNIQ just leaves the serial number as it was.
        if (sscanf(line, "HID_ID=%x:%x:%x", &bus, vendor, product) == 3)
            found = true;
        else if (strncmp(line, "HID_UNIQ=", 9) == 0)
            *serial = line + 9;
    }
    fclose(uevent);
    return found;
}

// The same from the node itself; false when it cannot be asked.
bool HidFromNode(const std::string &path, unsigned *vendor, unsigned *product,
                 std::string *serial) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    hidraw_devinfo info{};
    // The ID fields of hidraw_devinfo are signed 16-bit, so the casts below keep 0x8087 from
    // widening to 0xffff8087 and failing the comparison in AddHidCables. When the ioctl fails, the
    // zeroed `info` gives 0 for both.
    const bool found = ioctl(fd, HIDIOCGRAWINFO, &info) == 0;
    *vendor = uint16_t(info.vendor);
    *product = uint16_t(info.product);
#ifdef HIDIOCGRAWUNIQ
    // The buffer starts zeroed and the ioctl may fill at most 127 of its 128 bytes, so the text
    // always ends in a terminator. The call returns a length, hence the test for >= 0.
    char uniq[128] = "";
    if (found && ioctl(fd, HIDIOCGRAWUNIQ(sizeof uniq - 1), uniq) >= 0)
        *serial = uniq;
#endif
    close(fd);
    return found;
}

void AddHidCables(int32_t vendorId, const std::string &devRoot, const std::string &sysRoot,
                  std::vector<AttachedInterface> *list) {
    const char *own = getenv("KYVA_HID_DIR");
    // A variable that is set but empty counts as unset.
    const bool realDev = !own || !*own;
    const std::string dir = realDev ? devRoot : own;
    for (const std::string &name : Names(dir, "hidraw")) {
        const std::string path = dir + "/" + name;
        unsigned vendor = 0, product = 0;
        std::string serial;
        // sysfs is asked first and needs no access to the node; the node is opened only when sysfs
        // has no answer or the directory is not the real one.
        const bool known = (realDev && HidFromSysfs(sysRoot, name, &vendor, &product, &serial)) ||
                           HidFromNode(path, &vendor, &product, &serial);
        if (!known || vendor != unsigned(vendorId) || product != DEV_HID_PRODUCT_ID)
            continue;
        AttachedInterface entry;
        entry.hid = true;
        // Every cable gets the same name here; InterfaceWord tells several apart by serial number
        // or path.
        entry.name = "HID";
        entry.label = "USB HID Device Cable";
        entry.path = path;
        entry.vendorId = UsbIdText(vendor);
        entry.productId = UsbIdText(product);
        entry.serial = serial;
        list->push_back(entry);
    }
}

} // namespace

std::vector<AttachedInterface> ListAttached(int32_t vendorId, const std::string &devRoot,
                                            const std::string &sysRoot) {
    std::vector<AttachedInterface> list;
    AddHidCables(vendorId, devRoot, sysRoot, &list);
    dev_serial_entry ports[MAX_PORTS] = {};
    const int count = dev_scan_serial_ports_in(ports, MAX_PORTS, devRoot.c_str(), sysRoot.c_str());
    // Bounded by the array as well as by the count, so a count above MAX_PORTS cannot read past
    // the end, and a negative one lists no ports.
    for (int i = 0; i < count && i < MAX_PORTS; i++) {
        AttachedInterface entry;
        entry.path = ports[i].path;
        if (ports[i].com > 0) {
            entry.name = "COM" + std::to_string(ports[i].com);
            entry.label = SerialPortLabel(ports[i]);
        } else {
            entry.name = entry.path;
            entry.label = "Serial Port";
        }
        // sysfs lists a tty by its bare name: "/dev/ttyUSB0" becomes "ttyUSB0".
        const char *base = strrchr(ports[i].path, '/');
        AddUsbIdentity(sysRoot, base ? base + 1 : ports[i].path, &entry);
        entry.byId = ById(devRoot, entry.path);
        list.push_back(entry);
    }
    return list;
}
