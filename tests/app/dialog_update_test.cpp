// The update sequence: chunks handed to the controller, notifications
// turned into texts, progress figures and outcomes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/dialog/kyvaprog_dlg.h"
#include "app/dialog/permission_hint.h"
#include "tests/app/fake_device_comm.h"
#include "tests/support/fake_dialog_host.h"

namespace {

template <class Record> Record *NewRecord() {
    return static_cast<Record *>(calloc(1, sizeof(Record)));
}

template <class Record> Record *WithStatus(const char *text) {
    Record *record = NewRecord<Record>();
    snprintf(record->status.text, sizeof record->status.text, "%s", text);
    record->status.length = uint16_t(strlen(record->status.text));
    return record;
}

WndExit *ExitRecord(int32_t exitStatus, int32_t open, int32_t response, int32_t devFuncError,
                    int32_t threadResult) {
    WndExit *record = NewRecord<WndExit>();
    *record = {open, response, devFuncError, threadResult, exitStatus};
    return record;
}

class DialogUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override { FakeComm() = FakeCommLog(); }

    // An automatic run on COM1 (or interactive with args "") over `size`
    // image bytes, started by the page load.
    std::unique_ptr<CKYVAprogDlg> Start(size_t size, const std::string &args = " COM1",
                                        const std::string &devicePath = "") {
        image.resize(size);
        for (size_t i = 0; i < size; i++)
            image[i] = uint8_t(i * 7);
        resource = {KYVA_RT_BINARYSEGMENT, IDR_BINARYSEGMENT, image.data(), uint32_t(size)};
        DlgStartUp startUp;
        startUp.cmdLine = "kyvaprog" + args;
        if (!devicePath.empty())
            startUp.named = NamedDevicePath(devicePath);
        startUp.module = &module;
        startUp.portScan = NoSerialPorts;
        auto dlg = std::make_unique<CKYVAprogDlg>(startUp);
        OpenDialog(*dlg, &host);
        return dlg;
    }

    // Answers every request the dialog posts, in order, as the worker would
    // (the signature request with WndSign), until it posts no more.
    void AnswerAll(CKYVAprogDlg &dlg) {
        for (size_t answered = 0; answered < FakeComm().posts.size(); answered++) {
            const uint32_t type = FakeComm().posts[answered].type;
            if (type == REQ_BINSEG_SIGN)
                dlg.OnDevCommNotify(NOTIFY_SIGN, WithStatus<WndSign>("sign - Success"));
            else
                dlg.OnDevCommNotify(NOTIFY_DATA, WithStatus<WndData>("data - Success"));
        }
    }

    std::vector<uint8_t> image;
    kyva_resource resource = {};
    kyva_module module = {&resource, 1};
    FakeDialogHost host;
};

TEST_F(DialogUpdateTest, ImageGoesOutInChunksThenTheFinalUnlock) {
    const struct {
        size_t size;
        size_t chunks;
        uint16_t lastLength;
    } cases[] = {
        {0, 0, 0}, {1, 1, 1}, {200, 1, 200}, {201, 2, 1}, {400, 2, 200}, {1970967, 9855, 167},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        FakeComm() = FakeCommLog();
        host.positions.clear();
        auto dlg = Start(c.size);
        AnswerAll(*dlg);
        const std::vector<PostedRequest> &posts = FakeComm().posts;
        ASSERT_EQ(posts.size(), c.chunks + 3);
        EXPECT_EQ(posts[0].type, uint32_t(REQ_BINSEQ_LOCK));
        EXPECT_EQ(posts[0].lock, 1);
        EXPECT_EQ(posts[0].exit, 0);
        EXPECT_EQ(posts[0].idleLimit, 3000);
        EXPECT_EQ(posts[1].type, uint32_t(REQ_BINSEG_SIGN));
        uint32_t position = 0;
        for (size_t i = 0; i < c.chunks; i++) {
            const PostedRequest &chunk = posts[2 + i];
            const bool last = i + 1 == c.chunks;
            ASSERT_EQ(chunk.type, uint32_t(REQ_BINSEQ_PARSE));
            ASSERT_EQ(chunk.len, last ? c.lastLength : 200);
            ASSERT_EQ(chunk.eos, last ? 1 : 0);
            ASSERT_EQ(chunk.total, int32_t(c.size));
            ASSERT_EQ(chunk.data, image.data() + position);
            position += chunk.len;
            ASSERT_EQ(chunk.end, int32_t(position));
        }
        EXPECT_EQ(position, c.size);
        const PostedRequest &final = posts.back();
        EXPECT_EQ(final.type, uint32_t(REQ_BINSEQ_LOCK));
        EXPECT_EQ(final.lock, 0);
        EXPECT_EQ(final.exit, 1);
        EXPECT_EQ(final.idleLimit, 30000);
        EXPECT_EQ(host.positions.back(), c.size ? 1000 : 0);
    }
}

TEST_F(DialogUpdateTest, EmptyImageUnlocksOnTheLockAnswerAndSignPostsNothing) {
    auto dlg = Start(0);
    dlg->OnDevCommNotify(NOTIFY_DATA, WithStatus<WndData>("lock"));
    ASSERT_EQ(FakeComm().posts.size(), 3u);
    EXPECT_EQ(FakeComm().posts[2].exit, 1);
    dlg->OnDevCommNotify(NOTIFY_SIGN, WithStatus<WndSign>("sign"));
    dlg->OnDevCommNotify(NOTIFY_DATA, WithStatus<WndData>("unlock"));
    EXPECT_EQ(FakeComm().posts.size(), 3u);
    for (int position : host.positions)
        EXPECT_EQ(position, 0);
}

TEST_F(DialogUpdateTest, ProgressCountsChunksHandedOver) {
    auto dlg = Start(1970967);
    dlg->OnDevCommNotify(NOTIFY_DATA, WithStatus<WndData>("Connection: Enabled! - Success"));
    EXPECT_EQ(host.Lines(),
              std::vector<std::string>({"Status: Connection: Enabled! - Success", "", ""}));
    EXPECT_EQ(host.positions.back(), 0);
    dlg->OnDevCommNotify(NOTIFY_SIGN, WithStatus<WndSign>("x"));
    EXPECT_EQ(host.positions.back(), 0);
    dlg->OnDevCommNotify(NOTIFY_DATA, WithStatus<WndData>("x")); // 600 bytes handed over
    EXPECT_EQ(host.positions.back(), 0);
    for (int i = 0; i < 100; i++)
        dlg->OnDevCommNotify(NOTIFY_DATA, WithStatus<WndData>("x"));
    EXPECT_EQ(host.positions.back(), 20600 * 1000 / 1970967);
}

// The front ends' views: bytes count as confirmed only once the device has
// answered for them, as sent while their chunk is the one on the wire, and
// they stay with the run after it has ended.
TEST_F(DialogUpdateTest, ViewsFollowTheAnswersNotThePosts) {
    auto dlg = Start(450);
    EXPECT_TRUE(dlg->Running());
    EXPECT_EQ(dlg->BytesTotal(), 450u);
    EXPECT_EQ(dlg->BytesConfirmed(), 0u);
    EXPECT_EQ(dlg->BytesSent(), 0u); // the lock is out, the signature queued
    const struct {
        uint32_t type;
        uint32_t sent;      // after this answer
        uint32_t confirmed; // after this answer
    } answers[] = {
        {NOTIFY_DATA, 0, 0},     // the lock; the signature goes out
        {NOTIFY_SIGN, 200, 0},   // the signature; chunk 1 goes out, chunk 2 queued
        {NOTIFY_DATA, 400, 200}, // chunk 1; chunk 2 out, chunk 3 queued
        {NOTIFY_DATA, 450, 400}, // chunk 2; the short last chunk out
        {NOTIFY_DATA, 450, 450}, // chunk 3; the final unlock out
        {NOTIFY_DATA, 450, 450}, // the final unlock
    };
    for (const auto &answer : answers) {
        if (answer.type == NOTIFY_SIGN)
            dlg->OnDevCommNotify(NOTIFY_SIGN, WithStatus<WndSign>("sign - Success"));
        else
            dlg->OnDevCommNotify(NOTIFY_DATA, WithStatus<WndData>("data - Success"));
        EXPECT_EQ(dlg->BytesSent(), answer.sent) << answer.confirmed;
        EXPECT_EQ(dlg->BytesConfirmed(), answer.confirmed);
    }
    dlg->OnDevCommNotify(NOTIFY_EXIT, ExitRecord(COMM_EXIT_CLOSE, DEV_OPEN_OK, DEV_POLL_FINISHED, 0,
                                                 THREAD_COMPLETED));
    EXPECT_FALSE(dlg->Running());
    EXPECT_EQ(dlg->BytesConfirmed(), 450u);
    EXPECT_EQ(dlg->Outcome(), OUTCOME_COMPLETE);
}

// A run that fails with a chunk on the wire: it was sent, never confirmed.
TEST_F(DialogUpdateTest, FailedRunKeepsTheChunkSentButNotConfirmed) {
    auto dlg = Start(1000);
    dlg->OnDevCommNotify(NOTIFY_DATA, WithStatus<WndData>("lock - Success"));
    dlg->OnDevCommNotify(NOTIFY_SIGN, WithStatus<WndSign>("sign - Success"));
    dlg->OnDevCommNotify(NOTIFY_DATA, WithStatus<WndData>("data - Success"));
    dlg->OnDevCommNotify(NOTIFY_ERROR, WithStatus<WndError>("data - error!"));
    dlg->OnDevCommNotify(NOTIFY_EXIT, ExitRecord(COMM_EXIT_CLOSE, DEV_OPEN_OK,
                                                 DEV_POLL_DEVICE_FAILED, 0, THREAD_COMPLETED));
    EXPECT_FALSE(dlg->Running());
    EXPECT_EQ(dlg->BytesConfirmed(), 200u);
    EXPECT_EQ(dlg->BytesSent(), 400u);
}

// After a run that did not complete, the device's state as its answers
// showed it, and what to do.
TEST_F(DialogUpdateTest, DeviceStateTellsWhatTheAnswersShowed) {
    const std::string again = " Run the update again: it sends the whole application anew.";
    const struct {
        const char *what;
        int answers; // answered requests: the lock, the signature, then chunks
        int32_t exitStatus, open, response;
        std::string state;
    } cases[] = {
        {"open failed", 0, COMM_EXIT_CLOSE, DEV_OPEN_FAILED, 0, "Nothing was sent to the device."},
        {"no answer", 0, COMM_EXIT_CLOSE, DEV_OPEN_OK, DEV_POLL_TIMEOUT,
         "The device answered nothing and confirmed none of the new application." + again},
        {"aborted after the lock", 1, COMM_EXIT_ABORT, DEV_OPEN_OK, 0,
         "The device has confirmed none of the new application." + again},
        {"failed mid-way", 4, COMM_EXIT_CLOSE, DEV_OPEN_OK, DEV_POLL_DEVICE_FAILED,
         "The device has confirmed 400 of 1000 bytes of the new application, not its "
         "installation." +
             again},
        {"no unlock answer", 7, COMM_EXIT_CLOSE, DEV_OPEN_OK, DEV_POLL_TIMEOUT,
         "The device has confirmed the whole new application, but not the update's end." + again},
        {"complete", 8, COMM_EXIT_CLOSE, DEV_OPEN_OK, DEV_POLL_FINISHED, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeComm() = FakeCommLog();
        auto dlg = Start(1000);
        for (int i = 0; i < c.answers; i++) {
            if (i == 1)
                dlg->OnDevCommNotify(NOTIFY_SIGN, WithStatus<WndSign>("sign - Success"));
            else
                dlg->OnDevCommNotify(NOTIFY_DATA, WithStatus<WndData>("data - Success"));
        }
        dlg->OnDevCommNotify(NOTIFY_EXIT,
                             ExitRecord(c.exitStatus, c.open, c.response, 0, THREAD_COMPLETED));
        EXPECT_EQ(dlg->DeviceState(), c.state);
    }
}

TEST_F(DialogUpdateTest, ProgressOfAnImageAbove4MBStaysInRange) {
    auto dlg = Start(5000000);
    AnswerAll(*dlg);
    int previous = 0;
    for (int position : host.positions) {
        ASSERT_GE(position, previous);
        ASSERT_LE(position, 1000);
        previous = position;
    }
    EXPECT_EQ(previous, 1000);
}

TEST_F(DialogUpdateTest, ErrorShowsTheFailingStatusAndPostsNothing) {
    auto dlg = Start(1000);
    const size_t posted = FakeComm().posts.size();
    dlg->OnDevCommNotify(NOTIFY_ERROR, WithStatus<WndError>("Sending 200 of 1000\r\n - failed"));
    EXPECT_EQ(host.Lines(), std::vector<std::string>({"Sending 200 of 1000", " - failed", ""}));
    EXPECT_EQ(host.positions.back(), 0);
    EXPECT_EQ(FakeComm().posts.size(), posted);
}

TEST_F(DialogUpdateTest, NullAndUnknownRecordsChangeNothing) {
    auto dlg = Start(1000);
    const auto lines = host.Lines();
    for (uint32_t type : {0u, 1u, 2u, 3u, 4u})
        dlg->OnDevCommNotify(type, nullptr);
    WndNext unknown = {};
    dlg->OnDevCommNotify(9, &unknown); // not ours: not freed either
    EXPECT_EQ(host.Lines(), lines);
    EXPECT_EQ(FakeComm().posts.size(), 2u);
    EXPECT_TRUE(host.endResults.empty());
}

TEST_F(DialogUpdateTest, StatusTextWithoutTerminatorStaysInItsBuffer) {
    auto dlg = Start(1000);
    WndData *record = NewRecord<WndData>();
    memset(record->status.text, 'x', sizeof record->status.text);
    dlg->OnDevCommNotify(NOTIFY_DATA, record);
    EXPECT_EQ(host.Text("StL1"), "Status: " + std::string(LINK_STATUS_TEXT_SIZE, 'x'));
}

// A transfer failure's text is followed by what the user can do.
TEST_F(DialogUpdateTest, ExitRecordsBecomeTextsAndOutcomes) {
    const std::string kSilentHint =
        "Check the cable and the device's power, then try the update again.";
    const std::string kRestartHint = "Restart the device, then try the update again.";
    const std::string kRetryHint = "Try the update again; if it fails again, replug the cable.";
    const std::string kNoDevice =
        "No device answered at all on /dev/ttyS0: is this the right port?";
    const struct {
        const char *what;
        WndExit exit; // Open, Response, DevFuncError, ThreadResult, ExitStatus
        std::vector<std::string> lines;
        int32_t outcome;
    } cases[] = {
        {"completed", {0, -1, 0, 1, 0}, {"Application transfer complete!", "", ""}, 0},
        {"stopped with 2", {0, -1, 0, 2, 2}, {"Application transfer complete!", "", ""}, 0},
        {"aborted", {0, -1, 0, 2, 1}, {"User aborted the communication!", "", ""}, 1},
        {"open 1", {1, 0, 0, 0, 0}, {"Could not open device interface - error!", "", ""}, 2},
        {"open 2", {2, 0, 0, 0, 0}, {"Internal system device interface error!", "", ""}, 2},
        {"open 3", {3, 0, 0, 0, 0}, {"Could not open device interface - error!", "", ""}, 2},
        {"open 6", {6, 0, 0, 0, 0}, {"Could not configure device interface - error!", "", ""}, 2},
        {"open 9", {9, 0, 0, 0, 0}, {"Unknown system interface error!", "", ""}, 2},
        {"resend", {0, -2, 0, 3, 0}, {"Retransmission was aborted - error!", kSilentHint, ""}, 3},
        {"device",
         {0, -3, 5, 3, 0},
         {"Device can not perform requested function - error!",
          "Device returned functional error code: 5", kRestartHint},
         3},
        {"device negative",
         {0, -3, -7, 3, 0},
         {"Device can not perform requested function - error!",
          "Device returned functional error code: -7", kRestartHint},
         3},
        {"timeout", {0, -5, 0, 3, 0}, {"Communication had timeout - error!", kNoDevice, ""}, 3},
        {"params", {0, -10, 0, 3, 0}, {"Bad communication parameters - error!", kRetryHint, ""}, 3},
        {"beyond",
         {0, -11, 0, 3, 0},
         {"Unknown internal system - operation aborted - error!", kRetryHint, ""},
         3},
        {"closed", {0, -1, 0, 2, 0}, {"unchanged", "", ""}, 10},
        {"bad request", {0, 0, 0, 5, 0}, {"unchanged", "", ""}, 10},
        {"negative exit", {0, -1, 0, 1, -1}, {"unchanged", "", ""}, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeComm() = FakeCommLog();
        if (c.exit.Open == 0)
            FakeComm().openPath = "/dev/ttyS0"; // opened
        host.endResults.clear();
        auto dlg = Start(1000);
        dlg->ShowStatus("unchanged");
        WndExit *record = NewRecord<WndExit>();
        *record = c.exit;
        dlg->OnDevCommNotify(NOTIFY_EXIT, record);
        EXPECT_EQ(host.Lines(), c.lines);
        EXPECT_EQ(dlg->Outcome(), c.outcome);
        EXPECT_EQ(host.Text("ButtonUpdate"), "Update");
        EXPECT_FALSE(host.progressShown);
        EXPECT_EQ(host.endResults, std::vector<int>({c.outcome == 0 ? IDOK : IDCANCEL}));
    }
}

// A read or write that the system failed: its own words (on Windows; Linux
// tells errno nowhere else either) under the failure's text, before the
// hint. Other failures, and a failure without a system code, show none.
TEST_F(DialogUpdateTest, ReadOrWriteFailureShowsTheSystemsOwnWords) {
    const int32_t kGenFailure =
        31; // Windows: "A device attached to the system is not functioning."
    const std::string system = SystemErrorText(kGenFailure);
    const std::string kPluggedHint =
        "Check that the cable is still plugged in, then try the update again.";
    const std::string kWrite = "Couldn't write to interface - error!";
    const std::string kRead = "Couldn't read from interface - error!";
    auto withSystem = [&](const std::string &text) {
        return system.empty() ? std::vector<std::string>{text, kPluggedHint, ""}
                              : std::vector<std::string>{text, system, kPluggedHint};
    };
    const struct {
        const char *what;
        int32_t response;
        int32_t ioSystemError;
        std::vector<std::string> lines;
    } cases[] = {
        {"write", DEV_POLL_WRITE_FAILED, kGenFailure, withSystem(kWrite)},
        {"read", DEV_POLL_READ_FAILED, kGenFailure, withSystem(kRead)},
        {"read, no code", DEV_POLL_READ_FAILED, 0, {kRead, kPluggedHint, ""}},
        {"timeout",
         DEV_POLL_TIMEOUT,
         kGenFailure,
         {"Communication had timeout - error!",
          "No device answered at all on /dev/ttyS0: is this the right port?", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeComm() = FakeCommLog();
        FakeComm().ioSystemError = c.ioSystemError;
        FakeComm().openPath = "/dev/ttyS0";
        auto dlg = Start(1000);
        dlg->OnDevCommNotify(NOTIFY_EXIT, ExitRecord(COMM_EXIT_CLOSE, DEV_OPEN_OK, c.response, 0,
                                                     THREAD_TRANSPORT_FAILED));
        EXPECT_EQ(host.Lines(), c.lines);
        EXPECT_EQ(dlg->Outcome(), OUTCOME_TRANSFER_FAILED);
    }
}

// The hint says how far the run got: the answers it had, and whether only
// the installation's confirmation is missing.
TEST_F(DialogUpdateTest, FailureHintsNameWhatHappened) {
    const char kSilent[] = "Communication failed write timeout to host interface - error!";
    const char kGarbled[] = "Unexpected response from device was received - error!";
    const struct {
        const char *what;
        size_t answers; // of the requests posted, in order; all: every one but the last
        int32_t response;
        std::vector<std::string> lines;
    } cases[] = {
        {"silent after two",
         2,
         DEV_POLL_WRITE_TIMEOUT,
         {kSilent,
          "No answer from the device to request 3 after 2 good exchanges: check the cable and "
          "the device's power.",
          ""}},
        {"silent, never answered",
         0,
         DEV_POLL_SILENT,
         {"Receive/Poll host interface internal failure - error!",
          "No device answered at all on /dev/ttyS0: is this the right port?", ""}},
        {"garbled after one",
         1,
         DEV_POLL_UNEXPECTED,
         {kGarbled,
          "A garbled answer from the device after 1 good exchange: check the cable, then try "
          "the update again.",
          ""}},
        {"only the installation unconfirmed",
         SIZE_MAX,
         DEV_POLL_WRITE_TIMEOUT,
         {kSilent,
          "All 1000 bytes confirmed; the device did not confirm the installation within 30 s: "
          "check it before updating again.",
          ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeComm() = FakeCommLog();
        FakeComm().openPath = "/dev/ttyS0";
        auto dlg = Start(1000);
        // Each answer makes the dialog post the next request.
        for (size_t i = 0; c.answers == SIZE_MAX ? i + 1 < FakeComm().posts.size() : i < c.answers;
             i++)
            dlg->OnDevCommNotify(NOTIFY_DATA, WithStatus<WndData>("data - Success"));
        dlg->OnDevCommNotify(NOTIFY_EXIT, ExitRecord(COMM_EXIT_CLOSE, DEV_OPEN_OK, c.response, 0,
                                                     THREAD_TRANSPORT_FAILED));
        EXPECT_EQ(host.Lines(), c.lines);
        EXPECT_EQ(dlg->Outcome(), OUTCOME_TRANSFER_FAILED);
    }
}

TEST_F(DialogUpdateTest, InteractiveRunReturnsToIdleAndStaysOpen) {
    auto dlg = Start(1000, "");
    host.comboSel = 0;
    dlg->OnButtonUpdate();
    EXPECT_EQ(FakeComm().useHid, 1);
    EXPECT_EQ(host.Text("ButtonUpdate"), "Abort");
    dlg->OnDevCommNotify(NOTIFY_EXIT, ExitRecord(1, 0, -1, 2, 2));
    EXPECT_EQ(host.Text("StL1"), "User aborted the communication!");
    EXPECT_TRUE(host.endResults.empty());
    EXPECT_EQ(dlg->Outcome(), OUTCOME_ABORTED);
}

TEST_F(DialogUpdateTest, UpdateWhileRunningAbortsAndCloseEndsAtOnceAsAborted) {
    auto dlg = Start(1000);
    ASSERT_TRUE(FakeComm().running);
    dlg->OnButtonUpdate();
    // Abort asks and returns: the worker's exit report ends the run.
    EXPECT_EQ(FakeComm().stopRequests, std::vector<int32_t>({1}));
    EXPECT_TRUE(FakeComm().stops.empty());
    EXPECT_EQ(FakeComm().starts, 1);
    EXPECT_TRUE(dlg->Running());
    EXPECT_EQ(host.Text("ButtonUpdate"), "Abort");
    dlg->OnDevCommNotify(NOTIFY_EXIT, ExitRecord(COMM_EXIT_ABORT, DEV_OPEN_OK, DEV_POLL_FINISHED, 0,
                                                 THREAD_EXIT_REQUEST));
    EXPECT_EQ(host.Text("StL1"), "User aborted the communication!");
    EXPECT_EQ(host.Text("ButtonUpdate"), "Update");
    EXPECT_EQ(dlg->Outcome(), OUTCOME_ABORTED);
    EXPECT_EQ(host.endResults, std::vector<int>({IDCANCEL}));
    host.endResults.clear();

    // Close does not wait for the worker (that would last until the
    // device's time-out); the dialog's destruction does, after the window.
    auto closed = Start(1000, "");
    FakeComm() = FakeCommLog();
    closed->OnButtonUpdate();
    ASSERT_TRUE(FakeComm().running);
    closed->OnButtonClose();
    EXPECT_TRUE(FakeComm().stops.empty());
    // Asked to stop, and woken from a read or write it waits in.
    EXPECT_EQ(FakeComm().stopRequests, std::vector<int32_t>({1}));
    EXPECT_EQ(host.endResults, std::vector<int>({IDOK}));
    EXPECT_EQ(closed->Outcome(), OUTCOME_ABORTED);
    // The worker's report that still comes changes nothing.
    closed->OnDevCommNotify(NOTIFY_EXIT, ExitRecord(1, 0, -1, 2, 2));
    EXPECT_EQ(closed->Outcome(), OUTCOME_ABORTED);
    EXPECT_EQ(host.endResults, std::vector<int>({IDOK}));
}

// Close does not wait for the worker, so the window may go first: what the
// worker posts after that is refused rather than sent to a host that no
// longer exists.
TEST_F(DialogUpdateTest, WorkerNotificationsAfterTheHostHasGoneAreRefused) {
    auto dlg = Start(1000);
    PlatOwner *owner = FakeComm().owner;
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(owner->PostNotify(WM_DEVCOMM_NOTIFY, NOTIFY_NEXT,
                                  reinterpret_cast<uintptr_t>(NewRecord<WndNext>())));
    EXPECT_EQ(host.notifications.size(), 1u);
    dlg->OnButtonClose();
    dlg->SetHost(nullptr);
    WndNext *late = NewRecord<WndNext>();
    EXPECT_FALSE(
        owner->PostNotify(WM_DEVCOMM_NOTIFY, NOTIFY_NEXT, reinterpret_cast<uintptr_t>(late)));
    free(late);
    EXPECT_EQ(host.notifications.size(), 1u);
}

// The outcome of a run is its own: a second run closed mid-way never
// reports the first one's completion.
TEST_F(DialogUpdateTest, OutcomeIsResetWhenARunStarts) {
    auto dlg = Start(0, "");
    host.comboSel = 0;
    dlg->OnButtonUpdate();
    dlg->OnDevCommNotify(NOTIFY_EXIT, ExitRecord(0, 0, -1, 0, 1));
    ASSERT_EQ(dlg->Outcome(), OUTCOME_COMPLETE);

    FakeComm().running = false;
    dlg->OnButtonUpdate();
    EXPECT_EQ(FakeComm().starts, 2);
    EXPECT_EQ(dlg->Outcome(), OUTCOME_OTHER);
    dlg->OnButtonClose();
    EXPECT_EQ(dlg->Outcome(), OUTCOME_ABORTED);
}

// Abort decides on the dialog's run, not on the worker thread: once the
// worker has ended, its exit report may still wait in the queue.
TEST_F(DialogUpdateTest, AbortAfterTheWorkerEndedStartsNothingAndIsTheOutcome) {
    const struct {
        const char *what;
        WndExit exit; // Open, Response, DevFuncError, ThreadResult, ExitStatus
        int32_t outcome;
        const char *line1;
    } cases[] = {
        {"time-out while stopping",
         {0, -5, 0, 3, 0},
         OUTCOME_ABORTED,
         "User aborted the communication!"},
        {"line lost while stopping",
         {0, -8, 0, 3, 0},
         OUTCOME_ABORTED,
         "User aborted the communication!"},
        {"stopped quietly", {0, -1, 0, 2, 0}, OUTCOME_ABORTED, "User aborted the communication!"},
        {"abort taken", {0, -1, 0, 2, 1}, OUTCOME_ABORTED, "User aborted the communication!"},
        {"completed before the abort",
         {0, -1, 0, 1, 0},
         OUTCOME_COMPLETE,
         "Application transfer complete!"},
        {"never opened",
         {3, 0, 0, 0, 0},
         OUTCOME_OPEN_FAILED,
         "Could not open device interface - error!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeComm() = FakeCommLog();
        host.endResults.clear();
        auto dlg = Start(1000);
        FakeComm().running = false; // the worker has ended, its report is queued
        dlg->OnButtonUpdate();      // Abort, or Ctrl-C in the terminal
        EXPECT_EQ(FakeComm().starts, 1);
        EXPECT_EQ(host.Text("ButtonUpdate"), "Abort");
        WndExit *record = NewRecord<WndExit>();
        *record = c.exit;
        dlg->OnDevCommNotify(NOTIFY_EXIT, record);
        EXPECT_EQ(dlg->Outcome(), c.outcome);
        EXPECT_EQ(host.Text("StL1"), c.line1);
        EXPECT_EQ(host.endResults, std::vector<int>({c.outcome == 0 ? IDOK : IDCANCEL}));
    }
}

TEST_F(DialogUpdateTest, FailedStartStillEndsAnAutomaticRun) {
    FakeComm().startResult = 0;
    // The worker's own report, when it made one, comes first and is shown.
    auto dlg = Start(1000);
    ASSERT_EQ(host.notifications.size(), 1u);
    EXPECT_TRUE(host.endResults.empty());
    dlg->OnDevCommNotify(NOTIFY_EXIT, ExitRecord(0, 3, 0, 0, 0));
    EXPECT_EQ(host.Text("StL1"), "Could not open device interface - error!");
    EXPECT_EQ(dlg->Outcome(), OUTCOME_OPEN_FAILED);
    EXPECT_EQ(host.endResults, std::vector<int>({IDCANCEL}));
    // The dialog's own report behind it has nothing left to end.
    const plat_message late = host.notifications[0];
    host.notifications.clear();
    dlg->OnDevCommNotify(uint32_t(late.wparam), reinterpret_cast<void *>(late.lparam));
    EXPECT_EQ(host.Text("StL1"), "Could not open device interface - error!");
    EXPECT_EQ(host.endResults, std::vector<int>({IDCANCEL}));

    // Without one, the dialog's own report ends the run as an interface
    // that could not be used.
    host.endResults.clear();
    auto silent = Start(1000);
    ASSERT_EQ(host.notifications.size(), 1u);
    const plat_message own = host.notifications[0];
    host.notifications.clear();
    silent->OnDevCommNotify(uint32_t(own.wparam), reinterpret_cast<void *>(own.lparam));
    EXPECT_EQ(host.Text("StL1"), "Internal system device interface error!");
    EXPECT_EQ(silent->Outcome(), OUTCOME_OPEN_FAILED);
    EXPECT_EQ(host.endResults, std::vector<int>({IDCANCEL}));
    EXPECT_TRUE(FakeComm().posts.empty());

    // And when even that cannot be queued, the dialog ends at once.
    host.endResults.clear();
    host.acceptPosts = false;
    auto unqueued = Start(1000);
    EXPECT_EQ(host.endResults, std::vector<int>({IDCANCEL}));
    EXPECT_EQ(host.Text("ButtonUpdate"), "Update");
}

// However quickly the worker ends (before or after the dialog saw it ready),
// a failed open shows the same texts in the same order.
TEST_F(DialogUpdateTest, FailedOpenShowsTheSameTextsWhateverTheTiming) {
    std::vector<std::vector<std::string>> seen;
    for (int startResult : {1, 0}) {
        FakeComm() = FakeCommLog();
        FakeComm().startResult = startResult;
        FakeComm().openError = ENOENT;
        FakeComm().openPath = "/dev/ttyS0";
        auto dlg = Start(1000, " COM1");
        std::vector<std::string> texts = host.Lines();
        texts.push_back(host.Text("ButtonUpdate"));
        dlg->OnDevCommNotify(NOTIFY_EXIT, ExitRecord(0, 3, 0, 0, 0));
        for (const std::string &line : host.Lines())
            texts.push_back(line);
        texts.push_back(host.Text("ButtonUpdate"));
        EXPECT_EQ(dlg->Outcome(), OUTCOME_OPEN_FAILED);
        seen.push_back(texts);
        for (const plat_message &message : host.notifications) // the dialog's own, unused
            free(reinterpret_cast<void *>(message.lparam));
        host.notifications.clear();
    }
    const std::vector<std::string> expected = {"Starting communication - Please wait...",
                                               "",
                                               "",
                                               "Abort",
                                               "Could not open device interface - error!",
                                               "/dev/ttyS0: no such device",
                                               "",
                                               "Update"};
    EXPECT_EQ(seen[0], expected);
    EXPECT_EQ(seen[1], expected);
}

// What each platform tells a user whom the system denied the device.
#ifdef _WIN32
const char *const kSerialDenied[] = {"/dev/kyva-missing-tty: access denied", ""};
const char *const kCableDenied[] = {"/dev/hidraw3: access denied", ""};
constexpr bool kDeniedHint = false;
#else
// The advice reads the node; this one is not there, so no group may use it
// (the whole-program runs show the advice for a real node).
const char *const kSerialDenied[] = {"/dev/kyva-missing-tty: no permission",
                                     "Only the owner of /dev/kyva-missing-tty may use it."};
const char *const kCableDenied[] = {
    "/dev/hidraw3: no permission to read it (it may be the USB cable)",
    "Install the udev rule 60-kyvaprog.rules, then replug the cable."};
constexpr bool kDeniedHint = true;
#endif

TEST_F(DialogUpdateTest, FailedOpenSaysWhy) {
    char noCable[100];
    snprintf(noCable, sizeof noCable, "no USB cable with vendor 0x%04x and product 3 found",
             unsigned(KYVA_DEFAULT_USB_VID));
    const struct {
        const char *args;
        int32_t open;
        int32_t error;
        const char *path;
        std::vector<std::string> lines;
        bool hint; // the spelt-out advice for the terminal
    } cases[] = {
        {" COM1",
         3,
         ENOENT,
         "/dev/ttyS0",
         {"Could not open device interface - error!", "/dev/ttyS0: no such device", ""},
         false},
        {" COM1",
         3,
         EBUSY,
         "/dev/ttyS0",
         {"Could not open device interface - error!", "/dev/ttyS0: in use by another program", ""},
         false},
        // A denial: the platform's own advice follows.
        {" COM1",
         3,
         EACCES,
         "/dev/kyva-missing-tty",
         {"Could not open device interface - error!", kSerialDenied[0], kSerialDenied[1]},
         kDeniedHint},
        {" COM1",
         3,
         ENOTTY,
         "/dev/ttyS0",
         {"Could not open device interface - error!", "/dev/ttyS0: not a serial port", ""},
         false},
        {" COM1",
         7,
         EINVAL,
         "/dev/ttyS0",
         {"Could not configure device interface - error!", "/dev/ttyS0: Invalid argument", ""},
         false},
        {" HID", 1, ENODEV, "", {"Could not open device interface - error!", noCable, ""}, false},
        {" HID",
         1,
         EACCES,
         "/dev/hidraw3",
         {"Could not open device interface - error!", kCableDenied[0], kCableDenied[1]},
         kDeniedHint},
        {" HID",
         1,
         EBUSY,
         "/dev/hidraw3",
         {"Could not open device interface - error!",
          "USB cable /dev/hidraw3: in use by another program", ""},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + strerror(c.error));
        FakeComm() = FakeCommLog();
        FakeComm().openError = c.error;
        FakeComm().openPath = c.path;
        auto dlg = Start(1000, c.args);
        dlg->OnDevCommNotify(NOTIFY_EXIT, ExitRecord(0, c.open, 0, 0, 0));
        EXPECT_EQ(host.Lines(), c.lines);
        EXPECT_EQ(dlg->OpenFailureHint().empty(), !c.hint);
    }
}

// A path cut to the settings' 80 bytes would name another device.
TEST_F(DialogUpdateTest, DevicePathTooLongIsNeverOpened) {
    auto dlg = Start(10, "", "/dev/" + std::string(75, 'x')); // 80 bytes
    EXPECT_EQ(FakeComm().starts, 0);
    EXPECT_EQ(host.Text("StL1"), "Could not open device interface - error!");
    EXPECT_NE(host.Text("StL2").find("path too long"), std::string::npos);
    EXPECT_EQ(dlg->Outcome(), OUTCOME_OPEN_FAILED);
    EXPECT_EQ(host.endResults, std::vector<int>({IDCANCEL}));
}

TEST_F(DialogUpdateTest, DestructionStopsTheWorkerSilently) {
    { auto dlg = Start(1000); }
    EXPECT_EQ(FakeComm().stops, std::vector<int32_t>({-1}));
}

TEST(EmbeddedImage, IsTheBinarySegmentResource) {
    const kyva_resource *image =
        kyva_find_resource(kyva_own_module(), KYVA_RT_BINARYSEGMENT, IDR_BINARYSEGMENT);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(kyva_find_resource(kyva_own_module(), "BINARYSEGMENT", 131), nullptr);
    EXPECT_EQ(kyva_find_resource(kyva_own_module(), "binarysegment", 130), nullptr);
#ifdef KYVA_SAMPLE_IMAGE_SIZE
    ASSERT_EQ(image->size, uint32_t(KYVA_SAMPLE_IMAGE_SIZE));
    bool seen[256] = {};
    for (uint32_t i = 0; i < image->size; i++)
        seen[image->data[i]] = true;
    for (int value = 0; value < 256; value++)
        EXPECT_TRUE(seen[value]) << value;
#endif
}

} // namespace
