/*
 * Builds the folder tree of a pretend Linux machine below a temporary directory. The constructor
 * points KYVA_SYSFS_ROOT at that directory and the destructor unsets it, so two such objects must
 * not overlap in one process. AddAdapter and AddProcess lay out their entries through Write and
 * Link, which make the parent folders first.
 */
#include "tests/support/fake_machine.h"

#include <stdlib.h>

#include <filesystem>

#include "tests/support/files.h"

namespace fs = std::filesystem;

FakeMachine::FakeMachine() {
    setenv("KYVA_SYSFS_ROOT", root_.Path().c_str(), 1);
}

FakeMachine::~FakeMachine() {
    unsetenv("KYVA_SYSFS_ROOT");
}

void FakeMachine::Write(const std::string &absolute, const std::string &text) const {
    fs::create_directories(fs::path(At(absolute)).parent_path());
    WriteFile(At(absolute), text);
}

// The target is stored as given and need not exist yet, but a link already at the path makes this
// throw.
void FakeMachine::Link(const std::string &target, const std::string &absolute) const {
    fs::create_directories(fs::path(At(absolute)).parent_path());
    fs::create_symlink(target, At(absolute));
}

std::string FakeMachine::AddAdapter(const Adapter &a) const {
    const std::string usb = "/sys/devices/pci0000:00/usb1/" + std::string(a.usb);
    const std::string interface = usb + "/" + a.usb + ":1.0";
    // An ACM tty hangs from its interface, a USB serial one from a port
    // device of its own.
    const bool acm = std::string(a.driver) == "cdc_acm";
    // For usb 1-2 and ttyUSB0 the device folder ends in 1-2/1-2:1.0/ttyUSB0; with cdc_acm it ends
    // in 1-2/1-2:1.0.
    const std::string device = acm ? interface : interface + "/" + a.tty;
    const std::string driver = "/sys/bus/usb/drivers/" + std::string(a.driver);
    Write(usb + "/idVendor", std::string(a.vendor) + "\n");
    Write(usb + "/idProduct", std::string(a.product) + "\n");
    Write(usb + "/power/control", "on\n");
    Write(interface + "/bInterfaceClass", acm ? "02\n" : "ff\n");
    Write(interface + "/bInterfaceProtocol", acm ? "01\n" : "ff\n");
    Write(device + "/tty/" + a.tty + "/dev", std::string(a.dev) + "\n");
    Write("/sys/module/" + std::string(a.module) + "/refcnt", "1\n");
    // A second adapter with the same driver finds the folder there; making its module link again
    // would throw.
    if (!fs::exists(At(driver)))
        Link(At("/sys/module/" + std::string(a.module)), driver + "/module");
    // Targets go through At, so that following a link stays inside the temporary folder and does
    // not reach the real /sys.
    Link(At(driver), device + "/driver");
    Link(At(device), device + "/tty/" + a.tty + "/device");
    Link(At(device + "/tty/" + a.tty), "/sys/class/tty/" + std::string(a.tty));
    Link(At(usb), "/sys/bus/usb/devices/" + std::string(a.usb));
    Write("/dev/" + std::string(a.tty), "");
    return At("/dev/" + std::string(a.tty));
}

void FakeMachine::AddProcess(int pid, const std::string &name, const std::string &cmdline,
                             const std::vector<std::string> &open) const {
    const std::string dir = "/proc/" + std::to_string(pid);
    Write(dir + "/comm", name + "\n");
    // Written as given: the caller puts in the NUL bytes that separate arguments in a real
    // cmdline.
    Write(dir + "/cmdline", cmdline);
    fs::create_directories(At(dir + "/fd"));
    // Numbers start at 3, after the standard streams. Targets are not passed through At, so a fake
    // device needs the path that AddAdapter returned.
    for (size_t i = 0; i < open.size(); i++)
        Link(open[i], dir + "/fd/" + std::to_string(i + 3));
}
