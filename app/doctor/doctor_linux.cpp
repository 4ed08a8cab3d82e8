// The doctor on Linux: each interface attached (or the one named) with its
// driver, then for a serial port who else has it open, ModemManager,
// brltty, the user's access, FTDI's latency timer and USB autosuspend, and
// for the cable its IDs and the udev rule. Each port is opened as an update
// opens it, and closed again; nothing is sent.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/attached/attached.h"
#include "app/dialog/permission_hint.h"
#include "app/doctor/doctor.h"
#include "app/machine/sysfs_files.h"
#include "device/device.h"
#include "device/serial_linux.h"

namespace {

// The POSIX ACL as Linux stores it in the system.posix_acl_access extended
// attribute: a 4-byte version, then 8-byte entries of tag, permissions and id.
enum { ACL_HEADER = 4, ACL_ENTRY = 8, ACL_TAG_USER = 2, ACL_READ_WRITE = 6 };

struct Target {
    bool hid = false;
    std::string name;  // what names it on the command line
    std::string path;  // its node
    std::string label; // --list's words for it
};

DoctorCheck Make(const char *check, CheckResult result, const Target &target,
                 const std::string &text, const std::string &fix = "") {
    return MakeCheck(check, result, target.name, text, fix);
}

// The user's own entry in the node's access list lets them read and write it.
bool AclGivesUser(const std::string &node) {
    unsigned char acl[512];
    const ssize_t size = getxattr(node.c_str(), "system.posix_acl_access", acl, sizeof acl);
    for (ssize_t at = ACL_HEADER; size > 0 && at + ACL_ENTRY <= size; at += ACL_ENTRY) {
        const unsigned tag = acl[at] | acl[at + 1] << 8;
        const unsigned perm = acl[at + 2] | acl[at + 3] << 8;
        const uid_t id =
            acl[at + 4] | acl[at + 5] << 8 | acl[at + 6] << 16 | uid_t(acl[at + 7]) << 24;
        if (tag == ACL_TAG_USER && id == getuid() && (perm & ACL_READ_WRITE) == ACL_READ_WRITE)
            return true;
    }
    return false;
}

std::string Describe(const Target &target, const PortFacts &facts) {
    std::string text = target.label.empty() ? "Serial Port" : target.label;
    if (target.name != target.path)
        text += " at " + target.path;
    if (facts.usb)
        text += " (USB " + UsbPairText(facts.usbId) + ")";
    text += facts.driver.empty() ? ", driver unknown" : ", driver " + facts.driver;
    return text;
}

DoctorCheck AccessCheck(const Target &target, int openError) {
    if (openError == EACCES || openError == EPERM) {
        const NodeAccess access = AskNodeAccess(target.hid, target.path);
        return Make("permission", CheckResult::Fail, target,
                    PermissionAdvice(target.hid, target.path, access).advice,
                    PermissionCommand(target.hid, access));
    }
    if (geteuid() == 0)
        return Make("permission", CheckResult::Pass, target, "you may open it (root)");
    const NodeAccess access = AskNodeAccess(target.hid, target.path);
    if (!access.group.empty() && access.groupMayUse && access.inGroupNow)
        return Make("permission", CheckResult::Pass, target,
                    "you may open it: its group '" + access.group + "' is yours in this login");
    return Make("permission", CheckResult::Pass, target, "you may open it");
}

// The open as an update makes it, and what it tells: the error that keeps
// it shut, and for a USB serial adapter whether the low-latency request
// took (the latency timer read again while the port is open).
int ProbeSerial(const std::string &path, const PortFacts &facts, int *latencyAfter) {
    dev_port port;
    const int result = dev_port_open_serial(&port, nullptr, path.c_str(), DEV_SERIAL_BAUD, 0);
    const int error = result == DEV_OPEN_OK ? 0 : port.OpenError ? port.OpenError : EIO;
    if (result == DEV_OPEN_OK && facts.latencyMs >= 0) {
        const std::string after =
            FirstLine(MachinePath("/sys/class/tty/") + facts.kernel + "/device/latency_timer");
        *latencyAfter = after.empty() ? -1 : atoi(after.c_str());
    }
    dev_port_close(&port);
    dev_port_release_events(&port);
    return error;
}

void SerialChecks(const Target &target, const ModemManagerFacts &mm, const BrlttyFacts &brltty,
                  std::vector<DoctorCheck> *checks) {
    struct stat node {};
    if (stat(target.path.c_str(), &node) != 0) {
        checks->push_back(Make("interface", CheckResult::Fail, target, "no such device"));
        return;
    }
    const PortFacts facts = GatherPortFacts(target.path);
    checks->push_back(Make("interface", CheckResult::Pass, target, Describe(target, facts)));
    int latencyAfter = -1;
    const int error = ProbeSerial(target.path, facts, &latencyAfter);
    int hidden = 0;
    const std::vector<PortHolder> holders = PortHolders(target.path, &hidden);
    if (error == EBUSY && holders.empty())
        checks->push_back(Make("holders", CheckResult::Fail, target,
                               "in use by another program, which this user may not see"));
    else
        checks->push_back(HoldersCheck(target.name, holders, hidden));
    checks->push_back(AccessCheck(target, error));
    if (error != 0 && error != EBUSY && error != EACCES && error != EPERM)
        checks->push_back(OpenFailedCheck(
            target.name, target.path,
            DescribeOpenFailure(false, target.path, error, 0, DEV_HID_PRODUCT_ID).reason));
    checks->push_back(ModemManagerCheck(target.name, mm, facts));
    if (facts.usb)
        checks->push_back(BrlttyCheck(target.name, brltty, facts.usbId));
    if (facts.latencyMs >= 0)
        checks->push_back(LatencyCheck(target.name, facts, latencyAfter));
    if (!facts.autosuspend.empty())
        checks->push_back(AutosuspendCheck(target.name, facts));
}

// The node's IDs, its access and whether the udev rule reached it.
void CableChecks(const Target &target, int32_t vendorId, std::vector<DoctorCheck> *checks) {
    struct stat exists {};
    if (stat(target.path.c_str(), &exists) != 0) {
        checks->push_back(Make("interface", CheckResult::Fail, target, "no such device"));
        return;
    }
    const PortFacts facts = GatherPortFacts(target.path);
    AttachedInterface found;
    for (const AttachedInterface &entry :
         ListAttached(vendorId, MachinePath("/dev"), MachinePath("/sys"))) {
        if (entry.hid && entry.path == target.path)
            found = entry;
    }
    if (found.path.empty()) {
        checks->push_back(Make("interface", CheckResult::Fail, target,
                               target.path + " is not the cable: its vendor and product are " +
                                   (facts.usb ? UsbPairText(facts.usbId) : "unknown") +
                                   ", the cable's " + UsbIdText(unsigned(vendorId)) + ":" +
                                   UsbIdText(DEV_HID_PRODUCT_ID)));
        return;
    }
    checks->push_back(Make("interface", CheckResult::Pass, target,
                           "USB HID Device Cable at " + target.path + ", vendor " + found.vendorId +
                               ", product " + found.productId +
                               (found.serial.empty() ? "" : ", serial " + found.serial) +
                               (facts.driver.empty() ? "" : ", driver " + facts.driver)));
    int hidden = 0;
    checks->push_back(HoldersCheck(target.name, PortHolders(target.path, &hidden), hidden));
    dev_port port;
    const int result = dev_port_open_hid_selected(&port, nullptr, uint32_t(vendorId),
                                                  DEV_HID_PRODUCT_ID, target.path.c_str(), "");
    const int error = result == DEV_OPEN_HID_OK ? 0 : port.OpenError;
    dev_port_close(&port);
    dev_port_release_events(&port);
    checks->push_back(AccessCheck(target, error));

    struct stat node {};
    const bool kernelNode = stat(target.path.c_str(), &node) == 0 && S_ISCHR(node.st_mode);
    for (const DoctorCheck &check : UdevRuleChecks(target.name, AskNodeAccess(true, target.path),
                                                   kernelNode, AclGivesUser(target.path)))
        checks->push_back(check);
}

std::vector<Target> Targets(const DoctorRequest &request) {
    std::vector<Target> targets;
    if (!request.all) {
        Target target{request.hid, request.name, request.path, ""};
        if (!request.hid) {
            char buffer[32];
            target.path = dev_serial_device_path(request.path.c_str(), buffer, sizeof buffer);
        }
        if (!request.hid || !request.path.empty())
            return {target};
    }
    for (const AttachedInterface &entry :
         ListAttached(request.vendorId, MachinePath("/dev"), MachinePath("/sys"))) {
        if (request.all ||
            (entry.hid && (request.serial.empty() || entry.serial == request.serial)))
            targets.push_back({entry.hid, entry.name, entry.path, entry.label});
    }
    return targets;
}

} // namespace

std::vector<DoctorCheck> RunDoctor(const DoctorRequest &request) {
    std::vector<DoctorCheck> checks;
    const std::vector<Target> targets = Targets(request);
    const ModemManagerFacts mm = FindModemManager();
    const BrlttyFacts brltty = FindBrltty();
    bool cable = false;
    for (const Target &target : targets) {
        cable = cable || target.hid;
        if (target.hid)
            CableChecks(target, request.vendorId, &checks);
        else
            SerialChecks(target, mm, brltty, &checks);
    }
    for (const DoctorCheck &check : AbsenceChecks(request, cable, !targets.empty()))
        checks.push_back(check);
    for (const DoctorCheck &check : BrlttyTookChecks(brltty, UsbDevicesWithoutPort()))
        checks.push_back(check);
    return checks;
}
