// `kyvaprog --doctor`: checks of this machine for what keeps an update from
// working, one record per check, each passed, warned or failed, with the
// command that mends it where there is one (the doctor never runs it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/console/json_records.h"
#include "app/dialog/permission_hint.h"
#include "app/machine/machine_facts.h"

enum class CheckResult { Pass, Warn, Fail };

struct DoctorCheck {
    std::string check; // what was checked: "interface", "holders", "modemmanager"...
    CheckResult result = CheckResult::Pass;
    std::string text;      // one line, the interface named in it
    std::string fix;       // the command that mends it; empty when none
    std::string interface; // the interface it is about; empty for the machine
};

// What to check: every interface attached, or the one named.
struct DoctorRequest {
    bool all = true;
    bool hid = false;
    std::string name;   // as typed (COM3, HID, /dev/ttyUSB0)
    std::string path;   // the serial device or COMn, or the cable's node (may be empty)
    std::string serial; // the cable's serial number (HID=SERIAL), else empty
    int32_t vendorId = 0;
};

// The checks of this platform (doctor_linux.cpp, doctor_win32.cpp).
std::vector<DoctorCheck> RunDoctor(const DoctorRequest &request);

// One line per check: its result, its text and "(fix: COMMAND)".
std::string DoctorText(const std::vector<DoctorCheck> &checks);
// One JSON record per line per check, "check" records of `records`.
std::string DoctorJson(const std::vector<DoctorCheck> &checks, JsonRecords *records);
// 0 when no check failed, else 1.
int DoctorExitStatus(const std::vector<DoctorCheck> &checks);

// A check about the interface `name` (empty: the machine), its text
// after the name.
DoctorCheck MakeCheck(const char *check, CheckResult result, const std::string &name,
                      const std::string &text, const std::string &fix = "");

// The checks that follow from the facts alone, for the port `name`.
DoctorCheck HoldersCheck(const std::string &name, const std::vector<PortHolder> &holders,
                         int hidden);
DoctorCheck ModemManagerCheck(const std::string &name, const ModemManagerFacts &mm,
                              const PortFacts &port);
DoctorCheck BrlttyCheck(const std::string &name, const BrlttyFacts &brltty, const UsbId &id);
// The USB devices that have lost their port to brltty; empty when none has.
std::vector<DoctorCheck> BrlttyTookChecks(const BrlttyFacts &brltty,
                                          const std::vector<UsbId> &withoutPort);
// FTDI's latency timer before and after the open's low-latency request.
DoctorCheck LatencyCheck(const std::string &name, const PortFacts &port, int afterMs);
DoctorCheck AutosuspendCheck(const std::string &name, const PortFacts &port);
// What is missing: the cable when none was found (a failure when it was
// named), any interface at all.
std::vector<DoctorCheck> AbsenceChecks(const DoctorRequest &request, bool cableFound,
                                       bool anyAttached);
// The cable's udev rule: installed, and applied to a kernel hidraw node
// (its group plugdev may use it, or its access list gives it to this user).
std::vector<DoctorCheck> UdevRuleChecks(const std::string &name, const NodeAccess &access,
                                        bool kernelNode, bool aclGivesUser);
// An open that failed for `reason` ("DEVICE: not a serial port"), told
// after the port's name.
DoctorCheck OpenFailedCheck(const std::string &name, const std::string &device,
                            const std::string &reason);
