// The doctor on Windows: each COM port with its friendly name and driver
// (SetupAPI's, as the interface list has them), whether it opens (a port another program holds says
// so in the open's error), how a port above COM9 is opened, and the cable by its vendor and product
// ID. Each port is opened as an update opens it, and closed again; nothing is sent.
#include <cerrno>

#include "app/attached/attached.h"
#include "app/dialog/permission_hint.h"
#include "app/doctor/doctor.h"
#include "device/device.h"

namespace {

// The description passes even when the trial open then fails, since the list entry is what shows
// that the port exists.
void PortChecks(const AttachedInterface &entry, std::vector<DoctorCheck> *checks) {
    const std::string &name = entry.name;
    const int32_t com = dev_serial_com_number(name.c_str());
    std::string text = entry.label;
    if (entry.friendlyName.empty() && entry.driver.empty())
        text += ", with no device-setup entry (named only in the SERIALCOMM key)";
    else
        text += ": " + (entry.friendlyName.empty() ? "no friendly name" : entry.friendlyName) +
                ", driver " + (entry.driver.empty() ? "unknown" : entry.driver);
    if (!entry.vendorId.empty())
        text += " (USB " + entry.vendorId + ":" + entry.productId + ")";
    checks->push_back(MakeCheck("interface", CheckResult::Pass, name, text));

    dev_port port;
    const int result = dev_port_open_serial(&port, nullptr, name.c_str(), DEV_SERIAL_BAUD, 0);
    const std::string system = SystemErrorText(port.OpenSystemError);
    // A busy port is reported under "holders"; any other error goes to OpenFailedCheck, with the
    // system's text in brackets when there is one. There `name` is both the label and the device
    // whose prefix is cut.
    if (result == DEV_OPEN_OK)
        checks->push_back(
            MakeCheck("open", CheckResult::Pass, name, "opens as an update opens it"));
    else if (port.OpenError == EBUSY)
        checks->push_back(MakeCheck("holders", CheckResult::Fail, name,
                                    "held by another program (the open says: " + system +
                                        "); close the program that uses it"));
    else
        checks->push_back(OpenFailedCheck(
            name, name,
            DescribeOpenFailure(false, name, port.OpenError, 0, DEV_HID_PRODUCT_ID).reason +
                (system.empty() ? "" : " (" + system + ")")));
    // Runs after a failed open too, so both outcomes leave by the same path.
    dev_port_close(&port);
    dev_port_release_events(&port);

    // Windows reserves the plain names only up to COM9, so COM12 is shown with its device prefix
    // as \\.\COM12. The note is added whether or not the open succeeded.
    if (com > 9)
        checks->push_back(MakeCheck("com-number", CheckResult::Pass, name,
                                    name + " is above COM9: it is opened as \\\\.\\" + name +
                                        ", the form such a port needs"));
}

} // namespace

// Checks the entries the request selects, in list order, then adds what AbsenceChecks finds
// missing.
std::vector<DoctorCheck> RunDoctor(const DoctorRequest &request) {
    std::vector<DoctorCheck> checks;
    const std::vector<AttachedInterface> attached = ListAttached(request.vendorId);
    bool cable = false;
    bool named = false;
    for (const AttachedInterface &entry : attached) {
        // For the cable, an empty serial or path in the request matches any. A port is compared by
        // its number, not its spelling; the test against 0 keeps two names that both give 0 from
        // matching each other.
        const bool wanted = request.all ||
                            (request.hid && entry.hid &&
                             (request.serial.empty() || entry.serial == request.serial) &&
                             (request.path.empty() || entry.path == request.path)) ||
                            (!request.hid && dev_serial_com_number(entry.name.c_str()) != 0 &&
                             dev_serial_com_number(entry.name.c_str()) ==
                                 dev_serial_com_number(request.path.c_str()));
        if (!wanted)
            continue;
        named = true;
        // The cable is described from its list entry alone and is not opened here.
        if (!entry.hid) {
            PortChecks(entry, &checks);
            continue;
        }
        cable = true;
        checks.push_back(MakeCheck(
            "interface", CheckResult::Pass, "HID",
            "USB HID Device Cable, vendor " + entry.vendorId + ", product " + entry.productId +
                (entry.serial.empty() ? "" : ", serial " + entry.serial) + ", at " + entry.path));
    }
    // Covers a named serial port only; a missing cable is left to AbsenceChecks.
    if (!request.all && !request.hid && !named)
        checks.push_back(MakeCheck("interface", CheckResult::Fail, request.name,
                                   "no such port among the COM ports Windows lists"));
    // The last argument looks at the whole list, not just the wanted entries; AbsenceChecks uses
    // it only for request.all, where the two are the same.
    for (const DoctorCheck &check : AbsenceChecks(request, cable, !attached.empty()))
        checks.push_back(check);
    return checks;
}
