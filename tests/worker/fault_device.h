// A device with one fault or none, for the worker's tables over device
// kinds: each kind (the test's own on the serial line, the simulator over
// the serial line, the simulator as the HID cable) plays every row.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Where the fault strikes: the signature check (the second request) or the
// first chunk of the image (the third).
enum class FaultAt { Signature, FirstChunk };

enum class Fault {
    None,          // every request answered as it should be
    RefusedThrice, // refused three times
    FailureCode5,  // executed with failure code 5
    NotAnAnswer,   // an answer of type 3
    Silent,        // no answer from here on
};

struct FaultRow {
    const char *name;
    Fault fault;
    FaultAt at;
    int32_t idle_limit;
    int32_t response; // the poll result WndError and WndExit carry
    int32_t dev_func_error;
    const char *error_text; // the failing request's status
};

// A device serving one row's fault (if any) while the object lives.
class FaultDevice {
  public:
    virtual ~FaultDevice() = default;
    // True when the worker reaches it as the HID cable, else over Path().
    virtual bool Hid() const = 0;
    virtual std::string Path() const = 0;
};

struct FaultDeviceKind {
    const char *name;
    bool needsFuse;
    std::unique_ptr<FaultDevice> (*make)(const FaultRow &row);
};

// Test names and failure messages show the kind by its name.
inline void PrintTo(const FaultDeviceKind &kind, std::ostream *out) {
    *out << kind.name;
}

// The kinds this platform has (fault_device_linux.cpp, fault_device_win32.cpp).
std::vector<FaultDeviceKind> FaultDeviceKinds();

// The test's own device on the serial line (pty_device.h).
std::unique_ptr<FaultDevice> MakePtyFaultDevice(const FaultRow &row);
