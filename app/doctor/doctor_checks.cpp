// The checks that follow from the machine's facts alone, the same on every
// platform that has them.
#include <cstdio>

#include "app/doctor/doctor.h"
#include "app/machine/failure_cause.h"
#include "device/device.h"

namespace {

// A udev rule that has ModemManager ignore one USB device, as its own
// documentation shows.
std::string IgnoreRuleCommand(const UsbId &id) {
    // The single quotes keep the rule's double quotes literal in the shell. sudo tee writes the
    // file as root, which a redirect in the user's own shell could not do.
    return "echo 'ATTRS{idVendor}==\"" + UsbIdText(id.vendor) + "\", ATTRS{idProduct}==\"" +
           UsbIdText(id.product) +
           "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee "
           "/etc/udev/rules.d/61-kyvaprog-modemmanager.rules && sudo udevadm control --reload "
           "&& sudo udevadm trigger";
}

} // namespace

// Puts the name before the text, so "HID" and "no cable" read "HID: no cable"; an empty name adds
// no prefix. The name is also stored by itself, for the JSON record. The initialiser is positional
// and must follow the order of DoctorCheck's fields.
DoctorCheck MakeCheck(const char *check, CheckResult result, const std::string &name,
                      const std::string &text, const std::string &fix) {
    return {check, result, name.empty() ? text : name + ": " + text, fix, name};
}

// Processes that could not be looked at are only counted in the text of a pass. On Linux, a busy
// port with no visible holder is reported by SerialChecks itself and does not come here.
DoctorCheck HoldersCheck(const std::string &name, const std::vector<PortHolder> &holders,
                         int hidden) {
    if (holders.empty())
        return MakeCheck("holders", CheckResult::Pass, name,
                         hidden > 0
                             ? "no other program of yours has it open (" + std::to_string(hidden) +
                                   " processes of other users could not be looked at)"
                             : "no other program has it open");
    // One command covers all holders: PIDs 812 and 1033 give "kill 812 1033".
    std::string kill = "kill";
    for (const PortHolder &holder : holders)
        kill += " " + std::to_string(holder.pid);
    return MakeCheck("holders", CheckResult::Fail, name,
                     "also open in " + HoldersText(holders) +
                         ", which would take the device's answers or keep it busy",
                     kill);
}

// Warns rather than fails, so by itself it leaves the exit status at 0. `why` serves both results,
// as the whole text of a pass and as the start of the warning.
DoctorCheck ModemManagerCheck(const std::string &name, const ModemManagerFacts &mm,
                              const PortFacts &port) {
    std::string why;
    if (!ModemManagerProbes(mm, port, &why))
        return MakeCheck("modemmanager", CheckResult::Pass, name, why);
    // With a USB ID the fix is limited to adapters of that vendor and product; a port without one
    // gives such a rule nothing to match, so the whole service is disabled.
    return MakeCheck("modemmanager", CheckResult::Warn, name,
                     why + ": it sends AT commands to the port when it appears, which the device "
                           "takes for requests",
                     port.usb ? IgnoreRuleCommand(port.usbId)
                              : "sudo systemctl disable --now ModemManager");
}

DoctorCheck BrlttyCheck(const std::string &name, const BrlttyFacts &brltty, const UsbId &id) {
    // Claims can be found even when brltty is not installed, so only the absence of both ends the
    // check here.
    if (!brltty.installed && brltty.claimed.empty())
        return MakeCheck("brltty", CheckResult::Pass, name, "brltty is not installed");
    if (!BrlttyClaims(brltty, id))
        return MakeCheck("brltty", CheckResult::Pass, name,
                         "brltty's udev rules do not claim USB " + UsbPairText(id));
    return MakeCheck("brltty", CheckResult::Warn, name,
                     "brltty's udev rules (" + brltty.rules + ") claim USB " + UsbPairText(id) +
                         ": brltty may take the adapter away when it is plugged in",
                     "sudo apt-get remove brltty");
}

// Fails where BrlttyCheck only warns, because these adapters already lack their port. With no port
// to name, the name stays empty and the text starts with the USB IDs.
std::vector<DoctorCheck> BrlttyTookChecks(const BrlttyFacts &brltty,
                                          const std::vector<UsbId> &withoutPort) {
    std::vector<DoctorCheck> checks;
    for (const UsbId &id : withoutPort) {
        if (BrlttyClaims(brltty, id))
            checks.push_back(MakeCheck("brltty", CheckResult::Fail, "",
                                       "USB " + UsbPairText(id) +
                                           " has no serial port: brltty's udev rules (" +
                                           brltty.rules + ") claim it, and brltty " +
                                           (brltty.running ? "runs" : "took it") +
                                           "; plug the adapter in again after removing brltty",
                                       "sudo apt-get remove brltty"));
    }
    return checks;
}

// port.latencyMs is the timer before the open; afterMs is the one read while the port is open, or
// negative when unknown. From 16 ms, an afterMs of 1 passes and 16 warns; -1 leaves only the
// earlier value to judge, so 16 warns and 1 passes. SerialChecks calls this only when latencyMs is
// not negative.
DoctorCheck LatencyCheck(const std::string &name, const PortFacts &port, int afterMs) {
    const std::string fix =
        "echo 1 | sudo tee /sys/bus/usb-serial/devices/" + port.kernel + "/latency_timer";
    const std::string before = std::to_string(port.latencyMs) + " ms";
    // Must come before the test for 1 ms or less, which a negative value would also meet, turning
    // an unknown result into a pass.
    if (afterMs < 0)
        return MakeCheck("latency", port.latencyMs <= 1 ? CheckResult::Pass : CheckResult::Warn,
                         name,
                         "latency timer " + before +
                             "; whether the low-latency request takes is known only when the port "
                             "opens",
                         port.latencyMs <= 1 ? "" : fix);
    if (afterMs <= 1)
        return MakeCheck("latency", CheckResult::Pass, name,
                         port.latencyMs <= 1 ? "latency timer " + before
                                             : "latency timer " + before +
                                                   ", and the low-latency request brings it to " +
                                                   std::to_string(afterMs) + " ms");
    return MakeCheck("latency", CheckResult::Warn, name,
                     "latency timer " + std::to_string(afterMs) +
                         " ms, and the low-latency request did not take: each answer waits up to " +
                         std::to_string(afterMs) + " ms, which slows the update",
                     fix);
}

DoctorCheck AutosuspendCheck(const std::string &name, const PortFacts &port) {
    // SerialChecks skips an empty value, which would otherwise pass here as if autosuspend were
    // off.
    if (port.autosuspend != "auto")
        return MakeCheck("autosuspend", CheckResult::Pass, name,
                         "USB autosuspend is off (power/control " + port.autosuspend + ")");
    // The last part of the path names the device: "/sys/devices/usb1/1-4" gives "1-4". Without a
    // slash, npos + 1 wraps to 0 and the whole string is used.
    const size_t slash = port.usbDir.rfind('/');
    return MakeCheck("autosuspend", CheckResult::Warn, name,
                     "USB autosuspend is on (power/control auto): the adapter may sleep and drop "
                     "the line between requests",
                     "echo on | sudo tee /sys/bus/usb/devices/" + port.usbDir.substr(slash + 1) +
                         "/power/control");
}

DoctorCheck OpenFailedCheck(const std::string &name, const std::string &device,
                            const std::string &reason) {
    // MakeCheck already puts the name in front, so a reason that begins with the device is cut:
    // for "COM3", "COM3: access denied" becomes "access denied". A reason shorter than the prefix
    // compares unequal and is kept whole.
    const std::string own = device + ": ";
    return MakeCheck("open", CheckResult::Fail, name,
                     reason.compare(0, own.size(), own) == 0 ? reason.substr(own.size()) : reason);
}

std::vector<DoctorCheck> AbsenceChecks(const DoctorRequest &request, bool cableFound,
                                       bool anyAttached) {
    std::vector<DoctorCheck> checks;
    // A missing cable is a failure when the cable was asked for, but only a warning in a check of
    // everything. With nothing attached, request.all gets both this warning and the failure below.
    if (!cableFound && (request.all || request.hid)) {
        char text[120];
        snprintf(text, sizeof text, "no USB HID cable with vendor 0x%04x and product %d found",
                 unsigned(request.vendorId), int(DEV_HID_PRODUCT_ID));
        checks.push_back(MakeCheck("interface", request.hid ? CheckResult::Fail : CheckResult::Warn,
                                   request.hid ? "HID" : "", text));
    }
    if (request.all && !anyAttached)
        checks.push_back(
            MakeCheck("interface", CheckResult::Fail, "",
                      "no interface attached: plug the cable in or connect the serial adapter"));
    return checks;
}

// Gives two checks, whether the rule is installed and whether its effect shows on this node. They
// can differ: a rule installed after the cable was plugged in has not yet changed the node.
std::vector<DoctorCheck> UdevRuleChecks(const std::string &name, const NodeAccess &access,
                                        bool kernelNode, bool aclGivesUser) {
    std::vector<DoctorCheck> checks;
    checks.push_back(access.rule.empty()
                         ? MakeCheck("udev-rule", CheckResult::Warn, name,
                                     "the udev rule 60-kyvaprog.rules is not installed; install "
                                     "the kyvaprog package, then plug the cable in again")
                         : MakeCheck("udev-rule", CheckResult::Pass, name,
                                     "the udev rule " + access.rule + " is installed"));
    const bool plugdev = access.group == "plugdev" && access.groupMayUse;
    // Tested first, because a node udev does not manage would otherwise fail for lacking the
    // rule's effect. For a kernel node the group or the access list is enough; with group root and
    // neither, it fails with "(group root)".
    if (!kernelNode)
        checks.push_back(MakeCheck("udev-applied", CheckResult::Pass, name,
                                   "not a kernel hidraw node (KYVA_HID_DIR): udev does not "
                                   "manage it"));
    else if (plugdev || aclGivesUser)
        checks.push_back(MakeCheck("udev-applied", CheckResult::Pass, name,
                                   std::string("the rule reached the node: ") +
                                       (plugdev ? "group plugdev may read and write it" : "") +
                                       (plugdev && aclGivesUser ? ", and " : "") +
                                       (aclGivesUser ? "its access list gives it to you" : "")));
    else
        checks.push_back(MakeCheck("udev-applied", CheckResult::Fail, name,
                                   "the rule has not reached the node (group " +
                                       (access.group.empty() ? "unknown" : access.group) +
                                       "); plug the cable in again",
                                   "sudo udevadm trigger"));
    return checks;
}
