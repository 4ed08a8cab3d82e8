// A machine of files for the doctor and the failure hints: sysfs, /proc,
// the udev database and rules laid out in a temporary folder that
// KYVA_SYSFS_ROOT names while the object lives (a child program takes
// Env()).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

class FakeMachine {
  public:
    // Sets KYVA_SYSFS_ROOT in this process.
    FakeMachine();
    ~FakeMachine();
    FakeMachine(const FakeMachine &) = delete;
    FakeMachine &operator=(const FakeMachine &) = delete;

    bool Ok() const { return !root_.Path().empty(); }
    std::map<std::string, std::string> Env() const { return {{"KYVA_SYSFS_ROOT", root_.Path()}}; }
    // `absolute` ("/sys/...") in the fake machine.
    std::string At(const std::string &absolute) const { return root_.Path() + absolute; }
    // A file with its text, or a link to `target`, the folders above made.
    void Write(const std::string &absolute, const std::string &text) const;
    void Link(const std::string &target, const std::string &absolute) const;

    struct Adapter {
        const char *tty;     // ttyUSB0
        const char *usb;     // the USB device's sysfs name, 1-2
        const char *vendor;  // "0403"
        const char *product; // "6001"
        const char *module;  // the driver's module
        const char *driver;  // the driver's own name
        const char *dev;     // major and minor, "188:0"
    };
    // A USB serial adapter as sysfs shows it: the USB device, its
    // interface, the tty's device below it with its driver and module, and
    // a node (a plain file) in its /dev. Returns the node's path.
    std::string AddAdapter(const Adapter &adapter) const;
    // A process with its command name, command line and open files.
    void AddProcess(int pid, const std::string &name, const std::string &cmdline,
                    const std::vector<std::string> &open = {}) const;

  private:
    TempDir root_;
};
