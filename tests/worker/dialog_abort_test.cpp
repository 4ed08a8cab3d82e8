// The dialog's Abort with the real worker, against a device that has
// stopped answering: the press returns without waiting for the worker, and
// the worker's exit report ends the run as aborted, as the window shows it.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/dialog/kyvaprog_dlg.h"
#include "pty_device.h"
#include "run_fixture.h"
#include "tests/support/fake_dialog_host.h"

namespace {

// The worker posts from its own thread: the host queues what it gets.
class QueuedHost : public FakeDialogHost {
  public:
    ~QueuedHost() override {
        plat_message message{};
        while (queue.Wait(&message, 0))
            free(reinterpret_cast<void *>(message.lparam));
    }
    bool PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) override {
        return queue.Post({id, wparam, lparam});
    }
    PlatQueue queue;
};

TEST(DialogAbort, EndsTheRunAsAbortedThroughTheWorkersExitReport) {
    PtyDevice device(SilentAfterSignature);
    QueuedHost host; // outlives the dialog, whose worker posts to it
    std::vector<uint8_t> image = Pattern(3000);
    kyva_resource resource = {KYVA_RT_BINARYSEGMENT, IDR_BINARYSEGMENT, image.data(),
                              uint32_t(image.size())};
    kyva_module module = {&resource, 1};
    DlgStartUp startUp;
    startUp.cmdLine = "kyvaprog";
    startUp.named = NamedDevicePath(device.Path()); // an automatic run on the device's line
    startUp.module = &module;
    startUp.portScan = NoSerialPorts;
    CKYVAprogDlg dlg(startUp);
    OpenDialog(dlg, &host);
    ASSERT_TRUE(dlg.Running());

    // The lock's and the signature's answers; the first chunk they bring
    // out is never answered, so the second waits behind it.
    plat_message message{};
    for (int answers = 0; answers < 2;) {
        ASSERT_TRUE(host.queue.Wait(&message, kWaitMs));
        answers += message.wparam == NOTIFY_DATA || message.wparam == NOTIFY_SIGN;
        dlg.OnDevCommNotify(uint32_t(message.wparam), reinterpret_cast<void *>(message.lparam));
    }
    ASSERT_TRUE(device.WaitRequests(3, kWaitMs)); // the lock, the check, chunk 1

    dlg.OnButtonUpdate(); // Abort
    EXPECT_TRUE(dlg.Running()) << "the run ends with the worker's report, not with the press";
    EXPECT_EQ(host.Text("ButtonUpdate"), "Abort");

    while (dlg.Running() && host.queue.Wait(&message, kWaitMs))
        dlg.OnDevCommNotify(uint32_t(message.wparam), reinterpret_cast<void *>(message.lparam));
    EXPECT_FALSE(dlg.Running());
    EXPECT_EQ(dlg.Outcome(), OUTCOME_ABORTED);
    EXPECT_EQ(host.Lines(), std::vector<std::string>({"User aborted the communication!", "", ""}));
    EXPECT_EQ(host.positions.back(), 0);
    EXPECT_EQ(host.Text("ButtonUpdate"), "Update");
    EXPECT_TRUE(host.comboEnabled && host.comboShown);
    EXPECT_FALSE(host.progressShown);
    EXPECT_EQ(host.endResults, std::vector<int>({IDCANCEL}));
    // No request follows an abort.
    EXPECT_EQ(device.Requests().size(), 3u);
}

} // namespace
