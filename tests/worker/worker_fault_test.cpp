// The worker's fault table, played by every kind of device this platform
// has: a failing run gives one WndError with the failing request's status,
// then WndExit with the poll result.
#include <gtest/gtest.h>

#include "fault_device.h"
#include "run_fixture.h"
#include "tests/support/machine.h"

namespace {

// The status while the first chunk is under way: 200 of 3000 is 6.67 percent, shown as 6.7. The
// numbers depend on the driver's chunk size and on the image size used in the test below.
const char kFirstChunk[] = "Sending 200 of 3000 bytes\r\nTransfer is 6.7% complete";

// clang-format off
const FaultRow kRows[] = {
    // name                   fault                 at                   idle  response                dev error  status of the failing request
    {"refused three times",   Fault::RefusedThrice, FaultAt::Signature,  3000, DEV_POLL_RESEND_ABORT,  0, "Application signature check"},
    {"device cannot do it",   Fault::FailureCode5,  FaultAt::FirstChunk, 3000, DEV_POLL_DEVICE_FAILED, 5, "Sending 200 of 3000 bytes\r\nTransfer is 6.7% complete - Failed with code: 5\r\n"},
    {"not an answer",         Fault::NotAnAnswer,   FaultAt::Signature,  3000, DEV_POLL_UNEXPECTED,    0, "Application signature check"},
    {"silent device",         Fault::Silent,        FaultAt::FirstChunk, 100,  DEV_POLL_WRITE_TIMEOUT, 0, kFirstChunk},
};
// clang-format on

class WorkerFaultTest : public RunFixture, public ::testing::WithParamInterface<FaultDeviceKind> {};

TEST_P(WorkerFaultTest, FailureGivesOneWndErrorThenWndExit) {
    if (GetParam().needsFuse)
        SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
    for (const FaultRow &row : kRows) {
        SCOPED_TRACE(row.name);
        // Each row gets a device of its own, destroyed at the end of the iteration, while comm and
        // owner are reused from row to row.
        const std::unique_ptr<FaultDevice> device = GetParam().make(row);
        dev_hid_settings hid{0x1209, 3, {}, {}};
        // Both settings are filled in, but Start receives only the one that fits its interface
        // argument: 1 with the HID settings, 0 with the serial ones.
        dev_serial_settings serial = SerialSettings(device->Path());
        ASSERT_EQ(comm.Start(&owner, nullptr, device->Hid() ? 1 : 0,
                             device->Hid() ? static_cast<const void *>(&hid) : &serial),
                  1);
        std::vector<Notice> notices = Update(Pattern(3000), row.idle_limit);
        WaitIdle();
        // Guards the unsigned subtraction below, which would wrap round with fewer than two
        // notices.
        ASSERT_GE(notices.size(), 2u);
        const Notice &error = notices[notices.size() - 2];
        ASSERT_EQ(error.type, NOTIFY_ERROR);
        EXPECT_EQ(error.Result(), row.response);
        EXPECT_EQ(error.Text(), row.error_text);
        // Looks at everything before the final pair. With five notices it checks 0 to 2, leaving
        // WndError at 3 and WndExit at 4. Adding to i instead of subtracting from the size avoids
        // a wrap.
        for (size_t i = 0; i + 2 < notices.size(); ++i)
            EXPECT_NE(notices[i].type, NOTIFY_ERROR);
        // The open result is 0 because the interface did open; the failure came later, and its
        // poll result must match the one in WndError.
        ExpectExit(notices.back(), 0, row.response, row.dev_func_error, THREAD_TRANSPORT_FAILED, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, WorkerFaultTest, ::testing::ValuesIn(FaultDeviceKinds()),
                         [](const ::testing::TestParamInfo<FaultDeviceKind> &info) {
                             // GoogleTest puts this into the test name, so each kind's name must
                             // be unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

} // namespace
