// Serial-port scan on Linux: PC UARTs as COMn, then USB serial and ACM
// devices, each with the path to open.
#include "device/serial_scan_linux.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool starts_with(const char *text, const char *prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Filters for scandir by prefix alone, so a name such as ttySAC0 passes here; number_after sorts
// out the rest in the scan.
int is_serial_name(const dirent *entry) {
    return starts_with(entry->d_name, "ttyS") || starts_with(entry->d_name, "ttyUSB") ||
           starts_with(entry->d_name, "ttyACM");
}

// The number after a prefix, or -1 when the rest is not a plain number.
long number_after(const char *name, const char *prefix) {
    const char *digits = name + strlen(prefix);
    char *end = nullptr;
    const long n = strtol(digits, &end, 10);
    // An empty rest leaves end at digits, and a tail as in "1x" leaves *end nonzero; both give -1.
    return end != digits && *end == '\0' && n >= 0 ? n : -1;
}

// Asks the driver through an open descriptor, so a port that cannot be opened, for lack of
// permission say, counts as absent.
bool uart_present(const char *dev_path) {
    // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = open(dev_path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct serial{};
    const bool present = ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type != PORT_UNKNOWN;
    close(fd);
    return present;
}

// Decides from sysfs where it can: no device entry means no port, and a driver other than
// serial8250 is taken at its word. Only serial8250 ports are opened and probed.
bool pc_uart_present(const char *name, const char *dev_path, const char *sys_root) {
    char device[PATH_MAX];
    char driver[PATH_MAX];
    struct stat st;
    snprintf(device, sizeof device, "%s/class/tty/%s/device", sys_root, name);
    if (stat(device, &st) != 0)
        return false;
    snprintf(driver, sizeof driver, "%s/class/tty/%s/device/driver", sys_root, name);
    char target[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t n = readlink(driver, target, sizeof target - 1);
    if (n <= 0)
        return true;
    target[n] = '\0';
    // The link target is a path ending in the driver's name, so only its last component is
    // compared.
    const char *base = strrchr(target, '/');
    return strcmp(base ? base + 1 : target, "serial8250") != 0 || uart_present(dev_path);
}

// Copies text that fits, terminator included; a cut path would name
// another device.
bool copy_text(char *to, size_t size, const char *text) {
    const size_t length = strlen(text);
    if (length >= size)
        return false;
    memcpy(to, text, length + 1);
    return true;
}

// The count rises only after both texts fit; otherwise the half-written entry stays outside the
// count and the next add overwrites it.
void add(dev_serial_entry *entries, int max, int *count, int32_t com, const char *path,
         const char *label) {
    if (*count >= max)
        return;
    dev_serial_entry &entry = entries[*count];
    entry.com = com;
    if (copy_text(entry.path, sizeof entry.path, path) &&
        copy_text(entry.label, sizeof entry.label, label))
        ++*count;
}

} // namespace

// Returns the number of entries filled; bad arguments and an unreadable dev_root give 0, just as
// no ports do.
int dev_scan_serial_ports_in(dev_serial_entry *entries, int max, const char *dev_root,
                             const char *sys_root) {
    if (!entries || max <= 0 || !dev_root || !sys_root)
        return 0;
    dirent **names = nullptr;
    const int found = scandir(dev_root, &names, is_serial_name, versionsort);
    if (found < 0)
        return 0;
    int count = 0;
    // The UARTs first, then the others; version order puts ttyS2 before ttyS10.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < found; ++i) {
            const char *name = names[i]->d_name;
            // For ttyUSB0 the text after four characters is "SB0", not a number, so it gets -1 and
            // waits for the second pass.
            long uart = number_after(name, "ttyS");
            if (uart > 255)
                uart = -1; // no COM number for it
            if ((pass == 0) != (uart >= 0))
                continue;
            char path[PATH_MAX];
            snprintf(path, sizeof path, "%s/%s", dev_root, name);
            if (uart >= 0) {
                // COM numbers start at 1: ttyS0 is COM1 and ttyS255 is COM256.
                const int com = static_cast<int>(uart + 1);
                char label[16];
                snprintf(label, sizeof label, "COM%d", com);
                if (pc_uart_present(name, path, sys_root))
                    add(entries, max, &count, com, path, label);
            } else if (number_after(name, "ttyUSB") >= 0 || number_after(name, "ttyACM") >= 0) {
                // A com of 0 marks a port without a COM number; its device name serves as label.
                add(entries, max, &count, 0, path, name);
            }
        }
    }
    // scandir allocates each name and the array separately, so both are freed.
    for (int i = 0; i < found; ++i)
        free(names[i]);
    free(names);
    return count;
}

int dev_scan_serial_ports(dev_serial_entry *entries, int max) {
    return dev_scan_serial_ports_in(entries, max, "/dev", "/sys");
}
