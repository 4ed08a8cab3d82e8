#include "fault_device.h"

// The simulator serves neither a COM port nor a HID device on Windows.
std::vector<FaultDeviceKind> FaultDeviceKinds() {
    return {{"Pty", false, MakePtyFaultDevice}};
}
