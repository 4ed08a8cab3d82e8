// The facts on Linux: processes from /proc, devices from sysfs, their
// properties from the udev database (/run/udev/data), and udev rules.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/machine/machine_facts.h"
#include "app/machine/sysfs_files.h"

namespace {

// Where udev reads rules, the earlier folder overriding a file of the
// same name in a later one.
const char *const kRuleDirs[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/lib/udev/rules.d",
                                 "/usr/lib/udev/rules.d"};

// Names come in readdir's order, without "." and ".." or hidden entries. A folder that cannot be
// opened gives the same empty list as an empty one.
std::vector<std::string> Entries(const std::string &dir) {
    std::vector<std::string> names;
    DIR *folder = opendir(dir.c_str());
    if (!folder)
        return names;
    while (const dirent *entry = readdir(folder)) {
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    }
    closedir(folder);
    return names;
}

std::vector<int> ProcessIds() {
    std::vector<int> pids;
    for (const std::string &name : Entries(MachinePath("/proc"))) {
        char *end = nullptr;
        const long pid = strtol(name.c_str(), &end, 10);
        // The whole name must be a number: "1234" leaves end at the terminator, while "self" stops
        // at its first letter and is dropped.
        if (*end == '\0' && pid > 0)
            pids.push_back(int(pid));
    }
    return pids;
}

std::string ProcessFile(int pid, const char *file) {
    return MachinePath("/proc/" + std::to_string(pid) + "/" + file);
}

std::string ProcessName(int pid) {
    return FirstLine(ProcessFile(pid, "comm"));
}

// Character devices are compared by device number, so two separate nodes for the same port still
// match; anything else must be the same inode on the same file system.
bool SameFile(const struct stat &a, const struct stat &b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode))
        return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool Exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string Upper(std::string text) {
    // The cast matters because toupper is undefined for a negative char.
    for (char &c : text)
        c = char(toupper(static_cast<unsigned char>(c)));
    return text;
}

// The hex number that follows `key` on the line, as in ATTRS{idVendor}=="1a86".
bool HexAfter(const std::string &line, const char *key, unsigned *value) {
    // The keys passed in end with the opening quote, so the scan starts on the first digit and
    // stops at the closing quote. When the key is absent, *value stays as it was.
    const size_t at = line.find(key);
    return at != std::string::npos && sscanf(line.c_str() + at + strlen(key), "%x", value) == 1;
}

// The devices one rules file claims: ENV{PRODUCT}=="1a86/7523/*" (brltty's
// own form) or ATTRS{idVendor} with ATTRS{idProduct} on one line.
void ClaimedIn(const std::string &path, std::vector<UsbId> *claimed) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // A rule that is commented out claims nothing and must not count.
        if (line.empty() || line[0] == '#')
            continue;
        UsbId id;
        const size_t product = line.find("ENV{PRODUCT}==\"");
        if (product != std::string::npos &&
            sscanf(line.c_str() + product + 15, "%x/%x", &id.vendor, &id.product) == 2)
            claimed->push_back(id);
        else if (HexAfter(line, "{idVendor}==\"", &id.vendor) &&
                 HexAfter(line, "{idProduct}==\"", &id.product))
            claimed->push_back(id);
    }
}

// The kernel's name of a node and whether sysfs describes it: a device
// node, or a file laid out under the root folder's /dev.
std::string KernelName(const std::string &real, bool *described) {
    // The last "/dev/" counts, so a root folder in front drops out and a subfolder stays:
    // /tmp/m/dev/pts/3 gives "pts/3".
    const size_t dev = real.rfind("/dev/");
    struct stat st {};
    *described = stat(real.c_str(), &st) == 0 &&
                 (S_ISCHR(st.st_mode) ||
                  real.compare(0, MachinePath("/dev/").size(), MachinePath("/dev/")) == 0);
    if (dev != std::string::npos)
        return real.substr(dev + 5);
    const size_t slash = real.rfind('/');
    return slash == std::string::npos ? real : real.substr(slash + 1);
}

std::string LinkBase(const std::string &link) {
    const std::string target = RealPathOf(link);
    // A target without a slash gives npos, and npos + 1 wraps to 0, which keeps the whole target.
    const size_t slash = target.rfind('/');
    return target.empty() ? "" : target.substr(slash + 1);
}

// The driver's name in /proc/tty/drivers for a tty's major and minor.
std::string TtyDriver(unsigned major, unsigned minor) {
    std::ifstream in(MachinePath("/proc/tty/drivers"));
    std::string line;
    while (std::getline(in, line)) {
        char name[64];
        char node[128];
        unsigned driverMajor = 0, first = 0, last = 0;
        // A minor column of "64-95" fills both first and last and gives 5; a single "0" gives 4,
        // and then first alone is the range. The widths 63 and 127 leave room for the terminator
        // in name and node.
        const int got =
            sscanf(line.c_str(), "%63s %127s %u %u-%u", name, node, &driverMajor, &first, &last);
        if (got >= 4 && driverMajor == major && minor >= first &&
            minor <= (got == 5 ? last : first))
            return name;
    }
    return "";
}

void ReadUdevDatabase(unsigned major, unsigned minor, PortFacts *facts) {
    std::ifstream in(
        MachinePath("/run/udev/data/c" + std::to_string(major) + ":" + std::to_string(minor)));
    std::string line;
    while (std::getline(in, line)) {
        // The "E:" prefix is cut, so a line "E:ID_MM_PORT_IGNORE=1" is kept as the KEY=VALUE form
        // that UdevProperty searches.
        if (line.compare(0, 2, "E:") == 0)
            facts->udevProperties.push_back(line.substr(2));
    }
}

// A communications interface (02) with an AT command protocol (1 to 6),
// at the tty's device or the interface above it.
bool SpeaksAtCommands(const std::string &device) {
    // The first folder that has a class decides, even when its answer is no; the folder above is
    // read only when the device itself has none.
    for (const std::string &dir : {device, device + "/.."}) {
        const std::string cls = FirstLine(dir + "/bInterfaceClass");
        if (cls.empty())
            continue;
        // The file holds two hex digits; atoi reads "01" as 1, and a vendor-specific "ff" as 0,
        // which the range rejects.
        const int protocol = atoi(FirstLine(dir + "/bInterfaceProtocol").c_str());
        return cls == "02" && protocol >= 1 && protocol <= 6;
    }
    return false;
}

// Whether a tty or hidraw class folder lies below a USB device's folder,
// its own interfaces included but not the links sysfs puts beside them.
bool HasPortBelow(const std::string &dir, int depth) {
    DIR *folder = opendir(dir.c_str());
    if (!folder)
        return false;
    bool found = false;
    while (const dirent *entry = readdir(folder)) {
        // Once found is set, the loop only runs out the remaining entries, so closedir is still
        // reached. Depth counts the levels left to descend: a call with 4 checks names down to the
        // fifth level, and a port at 1-2:1.0/ttyUSB0/tty is on the third.
        if (found || entry->d_type != DT_DIR || entry->d_name[0] == '.')
            continue;
        const std::string name = entry->d_name;
        found = name == "tty" || name == "hidraw" ||
                (depth > 0 && HasPortBelow(dir + "/" + name, depth - 1));
    }
    closedir(folder);
    return found;
}

} // namespace

std::vector<PortHolder> PortHolders(const std::string &node, int *hidden) {
    std::vector<PortHolder> holders;
    if (hidden)
        *hidden = 0;
    struct stat target {};
    // stat follows links, so an alias of the port finds the same device. A node that is gone has
    // no holders, and *hidden is already 0 by then.
    if (stat(node.c_str(), &target) != 0)
        return holders;
    for (const int pid : ProcessIds()) {
        // This program may have the port open itself and must not be reported as the other holder.
        if (pid == getpid())
            continue;
        const std::string fdDir = ProcessFile(pid, "fd");
        DIR *fds = opendir(fdDir.c_str());
        if (!fds) {
            // A folder that still exists but cannot be opened is counted as hidden; one that has
            // vanished belonged to a process that ended meanwhile, and is not.
            if (hidden && Exists(fdDir))
                ++*hidden;
            continue;
        }
        bool holds = false;
        while (const dirent *entry = readdir(fds)) {
            struct stat st {};
            // Each entry is a link to an open file, and stat follows it to the file itself. After
            // the first match the short circuit spares the remaining stat calls.
            holds = holds ||
                    (entry->d_name[0] != '.' &&
                     stat((fdDir + "/" + entry->d_name).c_str(), &st) == 0 && SameFile(st, target));
        }
        closedir(fds);
        // A process is listed once, however many of its descriptors refer to the node.
        if (holds)
            holders.push_back({pid, ProcessName(pid)});
    }
    return holders;
}

ModemManagerFacts FindModemManager() {
    ModemManagerFacts mm;
    for (const int pid : ProcessIds()) {
        if (ProcessName(pid) != "ModemManager")
            continue;
        mm.running = true;
        mm.pid = pid;
        // This default stands unless an argument replaces it. Policy stays empty when no
        // ModemManager is found, so running has to be checked first.
        mm.policy = "STRICT";
        std::ifstream in(ProcessFile(pid, "cmdline"));
        std::string word;
        // The arguments in cmdline are separated by NUL bytes, hence the delimiter. 16 is the
        // length of "--filter-policy=", and a later option replaces an earlier one. Upper case
        // lets ModemManagerProbes compare the value directly.
        while (std::getline(in, word, '\0')) {
            if (word.compare(0, 16, "--filter-policy=") == 0)
                mm.policy = Upper(word.substr(16));
        }
        break;
    }
    return mm;
}

BrlttyFacts FindBrltty() {
    BrlttyFacts brltty;
    for (const char *program : {"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty"})
        brltty.installed = brltty.installed || Exists(MachinePath(program));
    for (const int pid : ProcessIds())
        brltty.running = brltty.running || ProcessName(pid) == "brltty";
    // File names met so far, across the folders in kRuleDirs order. An empty file in
    // /etc/udev/rules.d thus hides the one of the same name in /lib/udev/rules.d, and its claims
    // are not read.
    std::vector<std::string> seen;
    for (const char *dir : kRuleDirs) {
        for (const std::string &name : Entries(MachinePath(dir))) {
            bool masked = false;
            for (const std::string &earlier : seen)
                masked = masked || earlier == name;
            seen.push_back(name);
            if (masked || name.find("brltty") == std::string::npos)
                continue;
            // The count before the call shows whether this file added a claim. Only the first file
            // that did is remembered in rules, by its path without the root folder.
            const size_t before = brltty.claimed.size();
            ClaimedIn(MachinePath(dir) + "/" + name, &brltty.claimed);
            if (brltty.claimed.size() > before && brltty.rules.empty())
                brltty.rules = std::string(dir) + "/" + name;
        }
    }
    return brltty;
}

PortFacts GatherPortFacts(const std::string &node) {
    PortFacts facts;
    facts.node = node;
    const std::string resolved = RealPathOf(node);
    // When the links cannot be resolved, the name as given is used, so the kernel name can still
    // be derived from it.
    const std::string real = resolved.empty() ? node : resolved;
    bool described = false;
    facts.kernel = KernelName(real, &described);
    // Past this point sysfs is consulted; a node it does not describe keeps the defaults, such as
    // latencyMs -1 and usb false.
    if (!described)
        return facts;
    const bool hidraw = facts.kernel.compare(0, 6, "hidraw") == 0;
    const std::string classDir =
        MachinePath(hidraw ? "/sys/class/hidraw/" : "/sys/class/tty/") + facts.kernel;
    const std::string device = classDir + "/device";

    unsigned major = 0, minor = 0;
    struct stat st {};
    // The class folder's "dev" file, such as "188:0", is preferred; the node's own number is read
    // only when that fails. If neither gives one, major stays 0 and the lookups that need the
    // number are skipped.
    if (sscanf(FirstLine(classDir + "/dev").c_str(), "%u:%u", &major, &minor) != 2 &&
        stat(real.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        major = ::major(st.st_rdev);
        minor = ::minor(st.st_rdev);
    }
    if (major != 0)
        ReadUdevDatabase(major, minor, &facts);

    // A USB adapter's driver is named best by its module (ftdi_sio, ch341),
    // any other tty's by the kernel's list of tty drivers (serial_8250,
    // pty_slave): sysfs puts the serial core's own drivers above a UART.
    facts.usbDir = UsbDeviceAbove(MachinePath("/sys"), device);
    facts.usb = !facts.usbDir.empty();
    // A driver without a module link is named by its own folder instead.
    const std::string module = LinkBase(device + "/driver/module");
    const std::string own = module.empty() ? LinkBase(device + "/driver") : module;
    // Hidraw nodes are left out because the kernel's list covers ttys only. When the list has no
    // match, the name from sysfs is used below.
    if (!facts.usb && !hidraw && major != 0)
        facts.driver = TtyDriver(major, minor);
    if (facts.driver.empty())
        facts.driver = own;
    if (facts.usb) {
        // These files hold bare hex digits, such as "1a86"; a scan that fails leaves the ID at 0.
        sscanf(FirstLine(facts.usbDir + "/idVendor").c_str(), "%x", &facts.usbId.vendor);
        sscanf(FirstLine(facts.usbDir + "/idProduct").c_str(), "%x", &facts.usbId.product);
        facts.autosuspend = FirstLine(facts.usbDir + "/power/control");
        facts.atCommands = !hidraw && SpeaksAtCommands(device);
    }
    const std::string latency = FirstLine(device + "/latency_timer");
    // A missing file must give -1, since atoi would turn the empty text into 0, which reads as a
    // real latency.
    facts.latencyMs = latency.empty() ? -1 : atoi(latency.c_str());
    return facts;
}

std::vector<UsbId> UsbDevicesWithoutPort() {
    std::vector<UsbId> devices;
    const std::string dir = MachinePath("/sys/bus/usb/devices");
    for (const std::string &name : Entries(dir)) {
        const std::string device = dir + "/" + name;
        // Interfaces have a ':' in their name, root hubs start with "usb",
        // and a hub's ports are other devices.
        if (name.find(':') != std::string::npos || name.compare(0, 3, "usb") == 0 ||
            FirstLine(device + "/bDeviceClass") == "09")
            continue;
        UsbId id;
        // Both IDs must be readable, or the device is left out: a half-filled ID could not be
        // compared with a claimed pair. The walk for a port comes last because it costs the most.
        if (sscanf(FirstLine(device + "/idVendor").c_str(), "%x", &id.vendor) == 1 &&
            sscanf(FirstLine(device + "/idProduct").c_str(), "%x", &id.product) == 1 &&
            !HasPortBelow(RealPathOf(device), 4))
            devices.push_back(id);
    }
    return devices;
}
