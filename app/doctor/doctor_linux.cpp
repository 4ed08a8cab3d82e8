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

// An interface to check: its entry in the interface list, or for a port
// named on the command line what the name tells.
struct Target {
    AttachedInterface entry;
    bool listed = false; // the interface list has it
};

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

std::string Describe(const AttachedInterface &port, const PortFacts &facts) {
    std::string text = port.label.empty() ? "Serial Port" : port.label;
    if (port.name != port.path)
        text += " at " + port.path;
    if (facts.usb)
        text += " (USB " + UsbPairText(facts.usbId) + ")";
    text += facts.driver.empty() ? ", driver unknown" : ", driver " + facts.driver;
    return text;
}

DoctorCheck AccessCheck(const AttachedInterface &port, int openError, const NodeAccess &access) {
    if (openError == EACCES || openError == EPERM)
        return MakeCheck("permission", CheckResult::Fail, port.name,
                         PermissionAdvice(port.hid, port.path, access).advice,
                         PermissionCommand(port.hid, access));
    if (geteuid() == 0)
        return MakeCheck("permission", CheckResult::Pass, port.name, "you may open it (root)");
    if (!access.group.empty() && access.groupMayUse && access.inGroupNow)
        return MakeCheck("permission", CheckResult::Pass, port.name,
                         "you may open it: its group '" + access.group +
                             "' is yours in this login");
    return MakeCheck("permission", CheckResult::Pass, port.name, "you may open it");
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

void SerialChecks(const AttachedInterface &port, const ModemManagerFacts &mm,
                  const BrlttyFacts &brltty, std::vector<DoctorCheck> *checks) {
    struct stat node {};
    if (stat(port.path.c_str(), &node) != 0) {
        checks->push_back(MakeCheck("interface", CheckResult::Fail, port.name, "no such device"));
        return;
    }
    const PortFacts facts = GatherPortFacts(port.path);
    checks->push_back(MakeCheck("interface", CheckResult::Pass, port.name, Describe(port, facts)));
    int latencyAfter = -1;
    const int error = ProbeSerial(port.path, facts, &latencyAfter);
    int hidden = 0;
    const std::vector<PortHolder> holders = PortHolders(port.path, &hidden);
    if (error == EBUSY && holders.empty())
        checks->push_back(MakeCheck("holders", CheckResult::Fail, port.name,
                                    "in use by another program, which this user may not see"));
    else
        checks->push_back(HoldersCheck(port.name, holders, hidden));
    checks->push_back(AccessCheck(port, error, AskNodeAccess(false, port.path)));
    if (error != 0 && error != EBUSY && error != EACCES && error != EPERM)
        checks->push_back(OpenFailedCheck(
            port.name, port.path,
            DescribeOpenFailure(false, port.path, error, 0, DEV_HID_PRODUCT_ID).reason));
    checks->push_back(ModemManagerCheck(port.name, mm, facts));
    if (facts.usb)
        checks->push_back(BrlttyCheck(port.name, brltty, facts.usbId));
    if (facts.latencyMs >= 0)
        checks->push_back(LatencyCheck(port.name, facts, latencyAfter));
    if (!facts.autosuspend.empty())
        checks->push_back(AutosuspendCheck(port.name, facts));
}

// The node's IDs, its access and whether the udev rule reached it.
void CableChecks(const Target &target, int32_t vendorId, std::vector<DoctorCheck> *checks) {
    const AttachedInterface &cable = target.entry;
    struct stat node {};
    if (stat(cable.path.c_str(), &node) != 0) {
        checks->push_back(MakeCheck("interface", CheckResult::Fail, cable.name, "no such device"));
        return;
    }
    const PortFacts facts = GatherPortFacts(cable.path);
    if (!target.listed) {
        checks->push_back(
            MakeCheck("interface", CheckResult::Fail, cable.name,
                      cable.path + " is not the cable: its vendor and product are " +
                          (facts.usb ? UsbPairText(facts.usbId) : "unknown") + ", the cable's " +
                          UsbPairText(UsbId{unsigned(vendorId), DEV_HID_PRODUCT_ID})));
        return;
    }
    checks->push_back(MakeCheck("interface", CheckResult::Pass, cable.name,
                                "USB HID Device Cable at " + cable.path + ", vendor " +
                                    cable.vendorId + ", product " + cable.productId +
                                    (cable.serial.empty() ? "" : ", serial " + cable.serial) +
                                    (facts.driver.empty() ? "" : ", driver " + facts.driver)));
    int hidden = 0;
    checks->push_back(HoldersCheck(cable.name, PortHolders(cable.path, &hidden), hidden));
    dev_port port;
    const int result = dev_port_open_hid_selected(&port, nullptr, uint32_t(vendorId),
                                                  DEV_HID_PRODUCT_ID, cable.path.c_str(), "");
    const int error = result == DEV_OPEN_HID_OK ? 0 : port.OpenError;
    dev_port_close(&port);
    dev_port_release_events(&port);
    const NodeAccess access = AskNodeAccess(true, cable.path);
    checks->push_back(AccessCheck(cable, error, access));
    for (const DoctorCheck &check :
         UdevRuleChecks(cable.name, access, S_ISCHR(node.st_mode), AclGivesUser(cable.path)))
        checks->push_back(check);
}

// The interfaces to check. A serial port named is taken as named, without
// listing the interfaces; a cable's checks need its list entry.
std::vector<Target> Targets(const DoctorRequest &request) {
    if (!request.all && !request.hid) {
        Target target;
        target.entry.name = request.name;
        char buffer[32];
        target.entry.path = dev_serial_device_path(request.path.c_str(), buffer, sizeof buffer);
        return {target};
    }
    const std::vector<AttachedInterface> attached =
        ListAttached(request.vendorId, MachinePath("/dev"), MachinePath("/sys"));
    if (!request.all && !request.path.empty()) {
        // HID:NODE: the node named, whether or not the list has it as a cable.
        Target target;
        target.entry.hid = true;
        target.entry.path = request.path;
        for (const AttachedInterface &entry : attached) {
            if (entry.hid && entry.path == request.path) {
                target.entry = entry;
                target.listed = true;
            }
        }
        target.entry.name = request.name;
        return {target};
    }
    std::vector<Target> targets;
    for (const AttachedInterface &entry : attached) {
        if (request.all ||
            (entry.hid && (request.serial.empty() || entry.serial == request.serial)))
            targets.push_back({entry, true});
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
        cable = cable || target.entry.hid;
        if (target.entry.hid)
            CableChecks(target, request.vendorId, &checks);
        else
            SerialChecks(target.entry, mm, brltty, &checks);
    }
    for (const DoctorCheck &check : AbsenceChecks(request, cable, !targets.empty()))
        checks.push_back(check);
    for (const DoctorCheck &check : BrlttyTookChecks(brltty, UsbDevicesWithoutPort()))
        checks.push_back(check);
    return checks;
}
