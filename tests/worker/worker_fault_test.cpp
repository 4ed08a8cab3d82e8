// The worker's tables over every kind of device this platform has: a
// failing run gives one WndError with the failing request's status, then
// WndExit with the poll result; an abort during a transfer ends the run
// with its exit status and nothing but WndExit after it.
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

class WorkerFaultTest : public RunFixture, public ::testing::WithParamInterface<FaultDeviceKind> {
  protected:
    void SetUp() override {
        if (GetParam().needsFuse)
            SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
        RunFixture::SetUp();
    }
    // The worker's run on the device, as the dialog starts it.
    void StartOn(const FaultDevice &device) {
        dev_hid_settings hid{0x1209, 3, {}, {}};
        dev_serial_settings serial = SerialSettings(device.Path());
        ASSERT_EQ(comm.Start(&owner, nullptr, device.Hid() ? 1 : 0,
                             device.Hid() ? static_cast<const void *>(&hid) : &serial),
                  1);
    }
};

TEST_P(WorkerFaultTest, FailureGivesOneWndErrorThenWndExit) {
    for (const FaultRow &row : kRows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<FaultDevice> device = GetParam().make(row);
        StartOn(*device);
        std::vector<Notice> notices = Update(Pattern(3000), row.idle_limit);
        WaitIdle();
        ASSERT_GE(notices.size(), 2u);
        const Notice &error = notices[notices.size() - 2];
        ASSERT_EQ(error.type, NOTIFY_ERROR);
        EXPECT_EQ(error.Result(), row.response);
        EXPECT_EQ(error.Text(), row.error_text);
        for (size_t i = 0; i + 2 < notices.size(); ++i)
            EXPECT_NE(notices[i].type, NOTIFY_ERROR);
        ExpectExit(notices.back(), 0, row.response, row.dev_func_error, THREAD_TRANSPORT_FAILED, 0);
    }
}

TEST_P(WorkerFaultTest, AbortDuringATransferEndsWithExitStatusAndNothingButWndExitAfterIt) {
    const FaultRow none = {"no fault", Fault::None, FaultAt::Signature, 0, 0, 0, ""};
    // Stopped after the lock's and the signature's answers and the first
    // chunk's, or one chunk later.
    for (int taken : {3, 4}) {
        SCOPED_TRACE(taken);
        const std::unique_ptr<FaultDevice> device = GetParam().make(none);
        StartOn(*device);
        UpdateDriver driver(comm, Pattern(3000));
        driver.Begin();
        Notice n;
        for (int i = 0; i < taken; ++i) {
            ASSERT_TRUE(TakeNotice(owner, &n, kWaitMs));
            driver.Handle(n);
        }
        ASSERT_EQ(comm.Stop(1), 1);
        // Only the answer that freed a slot for the exit request may still be
        // reported; the pending answers then end the transfer silently.
        std::vector<Notice> after = DrainNotices(owner);
        ASSERT_FALSE(after.empty());
        EXPECT_LE(after.size(), 2u);
        ExpectExit(after.back(), 0, -1, 0, THREAD_EXIT_REQUEST, 1);
        EXPECT_TRUE(comm.IsIdle());
        EXPECT_EQ(comm.PostBinsegSign(), 0);
        WaitIdle();
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, WorkerFaultTest, ::testing::ValuesIn(FaultDeviceKinds()),
                         [](const ::testing::TestParamInfo<FaultDeviceKind> &info) {
                             // GoogleTest puts this into the test name, so each kind's name must
                             // be unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

} // namespace
