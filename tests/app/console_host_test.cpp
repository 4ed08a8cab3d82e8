// The terminal front end's loop, turn by turn on a clock the test moves:
// when the live block is redrawn, the rate and time left it shows, and what
// Ctrl-C presses. The dialog runs against the recording controller; the
// answers come as the worker's notifications would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/console/console_host.h"
#include "app/dialog/kyvaprog_dlg.h"
#include "tests/app/fake_device_comm.h"
#include "tests/app/fake_terminal.h"
#include "tests/support/fake_dialog_host.h"

namespace {

template <class Record> Record *Answer(const char *text) {
    auto *record = static_cast<Record *>(calloc(1, sizeof(Record)));
    snprintf(record->status.text, sizeof record->status.text, "%s", text);
    record->status.length = uint16_t(strlen(record->status.text));
    return record;
}

class ConsoleHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeComm() = FakeCommLog();
        out = tmpfile();
        ASSERT_NE(out, nullptr);
    }
    void TearDown() override {
        dlg.reset();
        host.reset();
        fclose(out);
    }

    // An automatic run on COM1 over `size` bytes, shown by a live block.
    void Start(size_t size) {
        image.assign(size, 0x5A);
        resource = {KYVA_RT_BINARYSEGMENT, IDR_BINARYSEGMENT, image.data(), uint32_t(size)};
        DlgStartUp startUp;
        startUp.cmdLine = "kyvaprog COM1";
        startUp.module = &module;
        startUp.portScan = NoSerialPorts;
        dlg = std::make_unique<CKYVAprogDlg>(startUp);
        host = std::make_unique<ConsoleHost>(
            out, ConsoleHost::Style::Live, [this] { return now; }, [this] { return columns; });
        host->Begin(*dlg);
        Show();
    }

    // The worker's answer to the oldest request not yet answered.
    void AnswerNext() {
        ASSERT_LT(answered, FakeComm().posts.size());
        if (FakeComm().posts[answered++].type == REQ_BINSEG_SIGN)
            Post(NOTIFY_SIGN, Answer<WndSign>("Signature - Success"));
        else
            Post(NOTIFY_DATA, Answer<WndData>("Data - Success"));
    }
    void Post(uint32_t type, void *record) {
        ASSERT_TRUE(host->PostNotify(WM_DEVCOMM_NOTIFY, type, reinterpret_cast<uintptr_t>(record)));
    }

    // What the terminal shows after the written bytes so far.
    std::vector<std::string> Show() {
        if (host)
            host->WaitWritten(); // the host writes on a thread of its own
        fflush(out);
        const long end = ftell(out);
        std::string bytes(size_t(end - shown), '\0');
        fseek(out, shown, SEEK_SET);
        EXPECT_EQ(fread(&bytes[0], 1, bytes.size(), out), bytes.size());
        fseek(out, end, SEEK_SET); // writing may follow reading only after a seek
        shown = end;
        terminal.Write(bytes);
        return terminal.Text();
    }
    static bool Has(const std::vector<std::string> &screen, const std::string &text) {
        for (const std::string &row : screen)
            if (row.find(text) != std::string::npos)
                return true;
        return false;
    }

    FILE *out = nullptr;
    long shown = 0;
    FakeTerminal terminal{80, 24};
    int columns = 80; // the terminal's width as the host asks for it
    int64_t now = 50000;
    std::vector<uint8_t> image;
    kyva_resource resource = {};
    kyva_module module = {&resource, 1};
    std::unique_ptr<CKYVAprogDlg> dlg;
    std::unique_ptr<ConsoleHost> host;
    size_t answered = 0;
};

TEST_F(ConsoleHostTest, NumbersWaitForThePauseBetweenRedrawsWhileStartAndEndShowAtOnce) {
    Start(1000);
    EXPECT_TRUE(Has(Show(), "Starting communication - Please wait..."));
    // Nothing pending: a redraw a second on, for the rate and time left.
    EXPECT_EQ(host->WaitLimitMs(), 1000);

    now += 30;
    AnswerNext();
    host->Step(ConsoleEvents::WOKEN);
    EXPECT_TRUE(Has(Show(), "Starting communication - Please wait..."));
    EXPECT_EQ(host->WaitLimitMs(), 70);

    now += 70;
    host->Step(0); // the wait ran out
    EXPECT_TRUE(Has(Show(), "Status: Data - Success"));
    EXPECT_EQ(host->WaitLimitMs(), 1000);

    // The end is drawn in the same turn as the last answers, however soon.
    while (answered < FakeComm().posts.size())
        AnswerNext();
    auto *exit = static_cast<WndExit *>(calloc(1, sizeof(WndExit)));
    *exit = {DEV_OPEN_OK, DEV_POLL_FINISHED, 0, THREAD_COMPLETED, COMM_EXIT_CLOSE};
    Post(NOTIFY_EXIT, exit);
    now += 1;
    host->Step(ConsoleEvents::WOKEN);
    EXPECT_TRUE(host->Ended());
    EXPECT_EQ(host->WaitLimitMs(), -1);
    EXPECT_EQ(host->Finish(), IDOK);
    EXPECT_TRUE(Has(Show(), "1,000 bytes in 0:00"));
}

// The bytes come from the dialog's count of answered chunks, whatever the
// status text says, and the rate from the clock.
TEST_F(ConsoleHostTest, RateAndTimeLeftFollowTheClock) {
    Start(40000);
    AnswerNext(); // the lock
    AnswerNext(); // the signature
    host->Step(ConsoleEvents::WOKEN);
    for (int second = 1; second <= 3; second++) {
        now += 1000;
        for (int chunk = 0; chunk < 10; chunk++) {
            AnswerNext();
            host->Step(ConsoleEvents::WOKEN);
        }
    }
    now += 100;
    host->Step(0);
    EXPECT_EQ(dlg->BytesConfirmed(), 6000u);
    // 6,000 bytes in 3.1 s; 34,000 to go at that rate.
    EXPECT_TRUE(Has(Show(), "6,000 of 40,000 bytes, 1.9 KB/s, 0:18 left"));
}

// A terminal narrowed while the run goes on, which rewraps the rows shown
// (or cuts them): the next draws, one of them before the resize is noticed,
// leave the block alone under the title, no old row behind it.
TEST_F(ConsoleHostTest, NarrowedTerminalKeepsNoOldRows) {
    for (const bool rewraps : {true, false}) {
        SCOPED_TRACE(rewraps ? "rewrapping terminal" : "cutting terminal");
        terminal = FakeTerminal(80, 24);
        columns = 80;
        answered = 0;
        FakeComm() = FakeCommLog();
        Start(40000);
        for (int chunk = 0; chunk < 4; chunk++) {
            now += 200;
            AnswerNext();
            host->Step(ConsoleEvents::WOKEN);
        }
        ASSERT_TRUE(Has(Show(), "400 of 40,000 bytes"));

        columns = 30;
        if (rewraps)
            terminal.Rewrap(columns);
        else
            terminal.Resize(columns);
        now += 200;
        AnswerNext();
        host->Step(ConsoleEvents::WOKEN); // the answer comes before the signal
        now += 200;
        host->Step(ConsoleEvents::RESIZED);
        const std::vector<std::string> screen = Show();
        EXPECT_EQ(screen, (std::vector<std::string>{"VARNOMETER KYVA Version 3.08",
                                                    "Status: Data - Success", "", "", "1.5%"}));
        EXPECT_EQ(terminal.CursorRow(), 1);
        EXPECT_TRUE(terminal.Scrollback().empty());
        host.reset();
        dlg.reset();
        fseek(out, 0, SEEK_END);
    }
}

TEST_F(ConsoleHostTest, InterruptPressesAbortWhileARunLasts) {
    Start(1000);
    host->Step(ConsoleEvents::INTERRUPTED);
    EXPECT_EQ(FakeComm().stopRequests, std::vector<int32_t>({COMM_EXIT_ABORT}));
    EXPECT_FALSE(host->Ended());

    Post(NOTIFY_EXIT, calloc(1, sizeof(WndExit))); // the worker's end, after the abort
    host->Step(ConsoleEvents::WOKEN);
    EXPECT_EQ(dlg->Outcome(), OUTCOME_ABORTED);
    EXPECT_TRUE(host->Ended()); // an automatic run closes with its end
    EXPECT_EQ(host->Finish(), IDCANCEL);
    EXPECT_TRUE(Has(Show(), "User aborted the communication!"));
}

} // namespace
