// Whole runs of the worker against the device simulator, over a
// pseudo-terminal and over the virtual HID device (the abort and the faults
// on every kind of device: worker_fault_test.cpp).

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include "run_fixture.h"
#include "tests/support/machine.h"
#include "tests/support/sim_thread.h"
#include "tests/support/temp_dir.h"
#include "trace_tap.h"

namespace {

constexpr uint16_t kVendor = 0x1209;
constexpr uint16_t kProduct = 3;

// Parameter: true for the HID device, false for the serial line.
class SimRun : public RunFixture, public ::testing::WithParamInterface<bool> {
  protected:
    // The host looks for hidraw nodes in KYVA_HID_DIR; set once, before any
    // worker thread reads it.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        setenv("KYVA_HID_DIR", dir_->Path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (GetParam())
            SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
        ASSERT_FALSE(dir_->Path().empty());
        RunFixture::SetUp();
    }

    SimOptions Options() const {
        SimOptions options;
        options.hid = GetParam();
        options.hid_dir = dir_->Path();
        options.vendor_id = kVendor;
        options.product_id = kProduct;
        return options;
    }

    int StartOn(const SimThread &sim, uint16_t vendor = kVendor) {
        if (GetParam()) {
            dev_hid_settings hid{vendor, kProduct, {}, {}};
            return comm.Start(&owner, nullptr, 1, &hid);
        }
        dev_serial_settings serial = SerialSettings(sim.Path());
        return comm.Start(&owner, nullptr, 0, &serial);
    }

    static TempDir *dir_;
};

TempDir *SimRun::dir_ = nullptr;

TEST_P(SimRun, SimulatorReceivesTheImageByteForByte) {
    for (size_t size : {0, 1, 200, 201, 3000}) {
        SCOPED_TRACE(size);
        SimOptions options = Options();
        options.once = true;
        options.signature = {'S', 'I', 'G', 0x9B, '1'};
        SimThread sim(options);
        ASSERT_TRUE(sim.Opened());
        ASSERT_EQ(StartOn(sim), 1);
        std::vector<uint8_t> image = Pattern(size);
        std::vector<Notice> notices = Update(image);
        WaitIdle();
        sim.WaitEnd();
        EXPECT_EQ(sim.Device().Image(), image);
        ExpectCompletedUpdate(notices, size,
                              "SIG\x9B"
                              "1");
    }
}

// A device that stops answering holds both transmit slots, so an exit
// request would wait for ever behind them; Stop, Close, Abort and the
// controller's destruction still end the run within about one step.
TEST_P(SimRun, StopEndsTheRunPromptlyWhateverTheDeviceDoes) {
    enum Ending { kStopSilently, kClose, kAbort, kDestroy };
    struct Device {
        const char *name;
        bool chatter;
        bool stall_writes; // HID: writes fail with EAGAIN, the node still polls writable
    };
    const Device devices[] = {
        {"silent", false, false}, {"chattering", true, false}, {"refusing writes", false, true}};
    struct Case {
        const char *name;
        Ending ending;
    };
    const Case cases[] = {{"Stop(-1)", kStopSilently},
                          {"Stop(0)", kClose},
                          {"Stop(1)", kAbort},
                          {"destructor", kDestroy}};
    // Expected: one transport step (100 ms read, 100 ms write) plus, for a
    // stop with a code of 0 or more, 200 ms for answers still due.
    constexpr auto kBound = std::chrono::milliseconds(1500);
    for (const Device &d : devices) {
        if (d.stall_writes && !GetParam()) {
            continue;
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(d.name) + ", " + c.name);
            SimOptions options = Options();
            options.silent_from = 2; // lock and signature are answered
            options.chatter = d.chatter;
            if (d.stall_writes) {
                options.silent_from = -1;
                options.stall_writes_from = 2;
            }
            SimThread sim(options);
            ASSERT_TRUE(sim.Opened());
            PlatQueueOwner local_owner;
            TraceTap tap; // outlives the worker
            auto local = std::make_unique<CDeviceComm>();
            dev_hid_settings hid{kVendor, kProduct, {}, {}};
            dev_serial_settings serial = SerialSettings(sim.Path());
            ASSERT_EQ(local->Start(&local_owner, tap.Stream(), GetParam() ? 1 : 0,
                                   GetParam() ? static_cast<const void *>(&hid) : &serial),
                      1);
            UpdateDriver driver(*local, Pattern(3000));
            driver.Begin(30000); // a time-out would take far longer than the bound
            Notice n;
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(TakeNotice(local_owner, &n, kWaitMs));
                driver.Handle(n); // posts the first two chunks
            }
            // The worker has taken both: both slots are busy.
            ASSERT_NE(tap.WaitFor("thread-msg: to_th_binseq_parse(", 0, 2, kWaitMs),
                      std::string::npos);

            const auto started = std::chrono::steady_clock::now();
            switch (c.ending) {
            case kStopSilently:
                EXPECT_EQ(local->Stop(-1), 1);
                break;
            case kClose:
                EXPECT_EQ(local->Stop(0), 1);
                break;
            case kAbort:
                EXPECT_EQ(local->Stop(1), 1);
                break;
            case kDestroy:
                local.reset();
                break;
            }
            const auto took = std::chrono::steady_clock::now() - started;
            EXPECT_LT(took, kBound);
            printf("[ figures  ] %s, %s, %s: %lld ms\n", GetParam() ? "HID" : "serial", d.name,
                   c.name,
                   static_cast<long long>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
            if (local) {
                EXPECT_TRUE(local->IsIdle());
            }

            // The worker has ended: all it posted is in the queue.
            const std::vector<Notice> after = DrainNotices(local_owner);
            if (c.ending == kClose || c.ending == kAbort) {
                ASSERT_EQ(after.size(), 1u) << "only WndExit";
                EXPECT_EQ(after[0].type, NOTIFY_EXIT);
                EXPECT_EQ(after[0].exit.ThreadResult, THREAD_EXIT_REQUEST);
                EXPECT_EQ(after[0].exit.ExitStatus, c.ending == kAbort ? 1 : 0);
            } else {
                EXPECT_TRUE(after.empty()) << "a silent stop posts nothing";
            }
        }
    }
}

TEST_P(SimRun, InterfaceThatCannotBeOpenedIsReportedInWndExit) {
    SimThread sim(Options());
    ASSERT_TRUE(sim.Opened());
    if (GetParam()) {
        StartOn(sim, kVendor + 1); // no such HID device
    } else {
        dev_serial_settings serial = SerialSettings(sim.Path() + "-gone");
        comm.Start(&owner, nullptr, 0, &serial);
    }
    std::vector<Notice> notices = UntilExit();
    ASSERT_EQ(notices.size(), 1u);
    const int32_t open = GetParam() ? int32_t(DEV_OPEN_HID_NOT_FOUND) : int32_t(DEV_OPEN_FAILED);
    ExpectExit(notices[0], open, 0, 0, THREAD_OPEN_FAILED, 0);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, SimRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Hid" : "Serial");
                         });

} // namespace
