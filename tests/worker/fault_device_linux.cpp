#include "fault_device.h"

#include <cstdlib>

#include "tests/support/sim_thread.h"
#include "tests/support/temp_dir.h"

namespace {

SimOptions SimFault(const FaultRow &row, bool hid, const std::string &dir) {
    SimOptions options;
    options.hid = hid;
    options.hid_dir = dir;
    const int index = row.at == FaultAt::Signature ? 1 : 2; // 0 is the lock
    switch (row.fault) {
    case Fault::None:
        break;
    case Fault::RefusedThrice:
        options.plans[index].refusals = 3;
        break;
    case Fault::FailureCode5:
        options.plans[index].answer = SimAnswer::Fail;
        options.plans[index].code = 5;
        break;
    case Fault::NotAnAnswer:
        options.plans[index].answer = SimAnswer::BadType;
        break;
    case Fault::Silent:
        options.silent_from = index;
        break;
    }
    return options;
}

class SimFaultDevice : public FaultDevice {
  public:
    // The worker finds the HID cable in KYVA_HID_DIR; no worker runs while
    // a device is made.
    SimFaultDevice(const FaultRow &row, bool hid)
        : hid_(hid), dir_(), sim_(SimFault(row, hid, HidDir(dir_))) {}
    bool Hid() const override { return hid_; }
    std::string Path() const override { return sim_.Path(); }

  private:
    // Called while sim_ is initialised, so dir_ must be declared before it. The 1 lets setenv
    // replace an earlier device's directory.
    static std::string HidDir(const TempDir &dir) {
        setenv("KYVA_HID_DIR", dir.Path().c_str(), 1);
        return dir.Path();
    }

    bool hid_;
    TempDir dir_; // removed after the simulator has ended
    SimThread sim_;
};

} // namespace

std::vector<FaultDeviceKind> FaultDeviceKinds() {
    return {
        {"Pty", false, MakePtyFaultDevice},
        {"SimulatorSerial", false,
         [](const FaultRow &row) -> std::unique_ptr<FaultDevice> {
             return std::make_unique<SimFaultDevice>(row, false);
         }},
        {"SimulatorHid", true,
         [](const FaultRow &row) -> std::unique_ptr<FaultDevice> {
             return std::make_unique<SimFaultDevice>(row, true);
         }},
    };
}
