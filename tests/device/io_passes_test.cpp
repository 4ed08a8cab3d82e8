// The timed reads and writes around the platform's pass, against a scripted
// pass (fake_io_pass.h): results, totals, the passes each loop makes, the
// deadlines it hands them, and the calls that move nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "device/device.h"
#include "fake_io_pass.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A value no read here can report as its total, so a test can tell a total the call left alone
// from one it set to 0.
constexpr int32_t UNTOUCHED = -77;
// Well above kSlack, so the lower bound in ExpectWithin still means something: a time-out of 10 s
// must arrive with more than 8 s left.
constexpr int32_t kTimeoutMs = 10000;
// Deadlines are looked at as time left when the pass came: at most the span
// asked, and not less by more than this, however slow the machine.
constexpr milliseconds kSlack(2000);

// A record that reads as open; only the passes would look at its handles.
dev_port OpenPort(uint32_t kind) {
    // Both directions share one made-up handle number, which is never opened and so needs no
    // closing. The rate is set for serial ports only; tests of line time put their own rate in
    // afterwards.
    dev_port port;
    port.InterfaceType = kind;
    port.ReadHandle = port.WriteHandle = 3;
    port.Baud = kind == DEV_IF_SERIAL ? 115200 : 0;
    return port;
}

// A pass that completed normally. With 0 bytes it stands for a line that stayed silent, which ends
// a read that wants its buffer full.
FakePass Done(uint32_t bytes) {
    return {DEV_PASS_DONE, bytes, 0};
}

// A completion that the system marks as failed may still carry bytes. In the read table Failed(3,
// 31) gives result 1 and total 3, and the code 31 is kept in the port.
FakePass Failed(uint32_t bytes, uint32_t error) {
    return {DEV_PASS_COMPLETED_FAILED, bytes, error};
}

// An ending that moves no bytes. The error defaults to 0 for endings that bring no system code.
FakePass End(dev_pass_end end, uint32_t error = 0) {
    return {end, 0, error};
}

// The pass could not even start; the loops answer -2 and keep the error in the port.
FakePass Gone(uint32_t error) {
    return End(DEV_PASS_START_FAILED, error);
}

const FakePass TimedOut = End(DEV_PASS_TIMED_OUT);
const FakePass Woken = End(DEV_PASS_WAIT_FAILED);
const FakePass Abandoned = End(DEV_PASS_ABANDONED);

// The upper bound catches a deadline set too late, the lower one a deadline set too early. For a
// span of 4001 ms the time left must be over 2001 ms and at most 4001 ms. A span of 2 s or less
// would let an expired deadline through, so the spans passed in are longer.
void ExpectWithin(nanoseconds left, nanoseconds span) {
    EXPECT_LE(left, span);
    EXPECT_GT(left, span - kSlack);
}

// The loop made one pass per scripted pass, each going on where the last
// ended, for what was still missing.
void ExpectPassesGoOn(const FakePasses &passes, const std::vector<FakePass> &script,
                      uint32_t length) {
    // Passes left in the script mean the loop stopped too early. The count below catches a loop
    // that went on too long, and being fatal it also keeps the indexing inside Calls().
    EXPECT_TRUE(passes.Finished());
    ASSERT_EQ(passes.Calls().size(), script.size());
    uint32_t offset = 0;
    for (size_t i = 0; i < script.size(); ++i) {
        // With a length of 16 and passes of 5, 4 and 7 bytes, the offsets must be 0, 5 and 9 and
        // the lengths 16, 11 and 7. Only the start of a pass is compared, so a last pass that
        // falls short is no mismatch here.
        EXPECT_EQ(passes.Calls()[i].offset, offset);
        EXPECT_EQ(passes.Calls()[i].length, length - offset);
        offset += script[i].bytes;
    }
}

TEST(IoPasses, ReadResultsTotalsAndPasses) {
    struct Case {
        const char *what;
        uint32_t kind;
        std::vector<FakePass> passes;
        uint32_t length;
        int until_full;
        int expected;
        int32_t total;
        int32_t system_error;
    };
    const uint32_t S = DEV_IF_SERIAL, H = DEV_IF_HID;
    // clang-format off
    const std::vector<Case> cases = {
        // what, kind, the passes, length, until full, result, total, system code
        {"idle line: one empty pass",                     S, {Done(0)},                   16, 1, 0,  0,  0},
        {"short burst, until full: a second, empty pass", S, {Done(5), Done(0)},          16, 1, 0,  5,  0},
        {"short burst, one pass",                         S, {Done(5)},                   16, 0, 1,  5,  0},
        {"exactly full",                                  S, {Done(16)},                  16, 1, 1,  16, 0},
        {"full in pieces",                                S, {Done(5), Done(4), Done(7)}, 16, 1, 1,  16, 0},
        {"timed out",                                     S, {TimedOut},                  16, 1, -1, 0,  0},
        {"timed out after bytes: they count",             S, {Done(5), TimedOut},         16, 1, -1, 5,  0},
        {"gone",                                          S, {Gone(5)},                   16, 1, -2, 0,  5},
        {"woken",                                         S, {Woken},                     16, 1, 0,  0,  0},
        {"failed completion with bytes",                  S, {Failed(3, 31)},             16, 0, 1,  3,  31},
        {"failed completion, empty",                      S, {Failed(0, 31)},             16, 1, 0,  0,  31},
        {"abandoned",                                     S, {Abandoned},                 16, 1, -2, 0,  0},
        {"HID: one report, whole",                        H, {Done(16)},                  16, 1, 1,  16, 0},
        {"HID: a short report ends it too",               H, {Done(5)},                   16, 1, 1,  5,  0},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record for each case, because a system code stays in the port until another
        // failure replaces it and would spoil the cases that expect 0.
        dev_port port = OpenPort(c.kind);
        uint8_t buf[32] = {};
        // Made anew in each round, so its script serves this case alone and is gone before the
        // next one is installed.
        FakePasses passes(buf, c.passes);
        int32_t total = UNTOUCHED;
        EXPECT_EQ(dev_port_read(&port, nullptr, buf, c.length, &total, c.until_full, kTimeoutMs),
                  c.expected);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(port.IoSystemError, c.system_error);
        ExpectPassesGoOn(passes, c.passes, c.length);
        // The fake numbers bytes by buffer position, so pieces of 5, 4 and 7 must read as 1 to 16
        // without a break. A piece stored at the wrong offset would show here.
        for (int32_t i = 0; i < c.total; ++i)
            EXPECT_EQ(buf[i], uint8_t(i + 1));
    }
}

TEST(IoPasses, WriteResultsAndPasses) {
    struct Case {
        const char *what;
        uint32_t kind;
        std::vector<FakePass> passes;
        int expected;
        int32_t system_error;
    };
    // Eight empty passes in a row are where the write gives up with 0. The second script takes all
    // 300 bytes on the eighth pass and must succeed, which pins the limit from both sides.
    const std::vector<FakePass> stalls(8, Done(0));
    std::vector<FakePass> late = stalls;
    late.back() = Done(300);
    const uint32_t S = DEV_IF_SERIAL, H = DEV_IF_HID;
    // clang-format off
    const std::vector<Case> cases = {
        // what, kind, the passes, result, system code
        {"all at once",                                      S, {Done(300)},                     1,  0},
        {"in pieces",                                        S, {Done(100), Done(1), Done(199)}, 1,  0},
        {"a device that takes nothing, eight times: failed", S, stalls,                          0,  0},
        {"taken on the eighth pass",                         S, late,                            1,  0},
        {"timed out after a piece",                          S, {Done(100), TimedOut},           -1, 0},
        {"could not start",                                  S, {Gone(9)},                       -2, 9},
        {"failed completion",                                S, {Failed(0, 31)},                 0,  31},
        {"woken",                                            S, {Woken},                         -3, 0},
        {"abandoned",                                        S, {Abandoned},                     -3, 0},
        {"HID: one report is the whole write",               H, {Done(65)},                      1,  0},
    };
    // clang-format on
    const std::vector<uint8_t> frame(300, 0x5A);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dev_port port = OpenPort(c.kind);
        // The frame itself is the base for the offsets, so a write that resumed at the wrong byte
        // would be seen.
        FakePasses passes(frame.data(), c.passes);
        EXPECT_EQ(dev_port_write(&port, nullptr, frame.data(), uint32_t(frame.size()), kTimeoutMs),
                  c.expected);
        EXPECT_EQ(port.IoSystemError, c.system_error);
        // The HID case passes too: its single pass is asked for all 300 bytes from offset 0, and
        // the 65 it took end the write without a second pass.
        ExpectPassesGoOn(passes, c.passes, uint32_t(frame.size()));
    }
}

// A later pass that the system does not fail leaves the last code in place.
TEST(IoPasses, SystemCodeStaysUntilAnotherFailure) {
    dev_port port = OpenPort(DEV_IF_SERIAL);
    uint8_t buf[16];
    {
        // The inner scope ends this script before the next one is installed, as a living
        // FakePasses answers for every port.
        FakePasses passes(buf, {Gone(5)});
        EXPECT_EQ(dev_port_read(&port, nullptr, buf, sizeof buf, nullptr, 1, kTimeoutMs), -2);
    }
    FakePasses passes(buf, {Done(16)});
    // The code 5 came from a read, and a successful write does not clear it: both directions share
    // the one field.
    EXPECT_EQ(dev_port_write(&port, nullptr, buf, sizeof buf, kTimeoutMs), 1);
    EXPECT_EQ(port.IoSystemError, 5);
}

TEST(IoPasses, AnswerReadEndsWhenTheAnswerIsWhole) {
    // The probe stands in for the detector: whole once `whole_at` bytes are in.
    struct Probe {
        uint32_t whole_at;
        std::vector<uint32_t> counts;
    };
    // Without captures the lambda converts to a plain function pointer, so its state has to travel
    // through `data`. It answers how many bytes are missing: with whole_at 8 and 5 bytes in, 3.
    // Comparing before subtracting keeps the unsigned difference from wrapping.
    const dev_answer_probe missing = [](void *data, const uint8_t *, uint32_t count) -> int32_t {
        Probe *probe = static_cast<Probe *>(data);
        probe->counts.push_back(count);
        return count >= probe->whole_at ? 0 : int32_t(probe->whole_at - count);
    };
    struct Case {
        const char *what;
        uint32_t kind;
        std::vector<FakePass> passes;
        uint32_t whole_at;
        int expected;
        int32_t total;
        std::vector<uint32_t> counts; // the probe is asked with every byte so far
    };
    const uint32_t S = DEV_IF_SERIAL, H = DEV_IF_HID;
    // clang-format off
    const std::vector<Case> cases = {
        // what, kind, the passes, whole at, result, total, the probe's counts
        {"whole: ends at once, without an empty pass",       S, {Done(5)},          5, 1, 5, {5}},
        {"whole in pieces",                                  S, {Done(3), Done(2)}, 5, 1, 5, {3, 5}},
        {"not whole: the line's silence ends it",            S, {Done(5), Done(0)}, 8, 0, 5, {5}},
        {"idle line: completes empty, nothing to ask about", S, {Done(0)},          1, 0, 0, {}},
        {"HID: one report, never asked",                     H, {Done(5)},          8, 1, 5, {}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dev_port port = OpenPort(c.kind);
        uint8_t buf[16] = {};
        FakePasses passes(buf, c.passes);
        Probe probe = {c.whole_at, {}};
        int32_t total = UNTOUCHED;
        // The buffer holds 16 bytes, yet an answer of 5 gives result 1: the probe decides what is
        // whole, not the buffer. With pieces of 3 and 2 it is asked at 3, reports 2 missing, and
        // at 5 ends the read.
        EXPECT_EQ(dev_port_read_answer(&port, nullptr, buf, sizeof buf, &total, kTimeoutMs, missing,
                                       &probe),
                  c.expected);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(probe.counts, c.counts);
        ExpectPassesGoOn(passes, c.passes, sizeof buf);
    }
}

TEST(IoPasses, EveryPassGetsTheCallersTimeOut) {
    dev_port port = OpenPort(DEV_IF_SERIAL);
    uint8_t buf[16];
    // The read uses the first two passes, 5 bytes and then silence, hence its result 0. The write
    // uses the other two, 5 + 11 = 16 bytes.
    FakePasses passes(buf, {Done(5), Done(0), Done(5), Done(11)});
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, sizeof buf, nullptr, 1, kTimeoutMs), 0);
    EXPECT_EQ(dev_port_write(&port, nullptr, buf, sizeof buf, kTimeoutMs), 1);
    ASSERT_EQ(passes.Calls().size(), 4u);
    for (const FakeCall &call : passes.Calls())
        ExpectWithin(call.until, milliseconds(kTimeoutMs));
}

TEST(IoPasses, SerialReadWaitsForTheFirstByteThenForTheLine) {
    // A read of n bytes waits n + 1 ms for its first; an answer read the
    // whole time-out. Neither waits before looking at the line.
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "answer read" : "read");
        dev_port port = OpenPort(DEV_IF_SERIAL);
        // The size makes the plain read's wait 4001 ms. That is far enough from the answer read's
        // 10 s that the two accepted ranges do not overlap, so a mix-up of the two rules fails.
        std::vector<uint8_t> buf(4000);
        FakePasses passes(buf.data(), {Done(0)});
        if (answer)
            dev_port_read_answer(&port, nullptr, buf.data(), uint32_t(buf.size()), nullptr,
                                 kTimeoutMs, nullptr, nullptr);
        else
            dev_port_read(&port, nullptr, buf.data(), uint32_t(buf.size()), nullptr, 1, kTimeoutMs);
        ASSERT_EQ(passes.Calls().size(), 1u);
        ExpectWithin(passes.Calls()[0].quiet, milliseconds(answer ? kTimeoutMs : 4001));
        // A settle time already over when the pass comes means that the line is looked at without
        // sleeping first.
        EXPECT_LE(passes.Calls()[0].settle, nanoseconds(0));
    }
}

TEST(IoPasses, AnswerStillMissingIsSleptThroughInItsLineTime) {
    // 100 bytes missing at 300 baud, 10 bits each: 3.3 s on the line, then
    // a silence of 1 ms ends the pass. A rate not known: no sleep.
    const dev_answer_probe hundred_missing = [](void *, const uint8_t *, uint32_t) -> int32_t {
        // Never 0, so the answer is never whole and the empty second pass has to end the read with
        // 0.
        return 100;
    };
    for (int32_t baud : {300, 0}) {
        SCOPED_TRACE(baud);
        dev_port port = OpenPort(DEV_IF_SERIAL);
        port.Baud = baud;
        uint8_t buf[200];
        FakePasses passes(buf, {Done(5), Done(0)});
        EXPECT_EQ(dev_port_read_answer(&port, nullptr, buf, sizeof buf, nullptr, kTimeoutMs,
                                       hundred_missing, nullptr),
                  0);
        ASSERT_EQ(passes.Calls().size(), 2u);
        // The first pass runs before the probe has seen a byte, so only the second can be timed by
        // what is missing.
        const FakeCall &second = passes.Calls()[1];
        // At 300 baud this is 1,000,000,000,000 / 300 = 3,333,333,333 ns. The product needs 64
        // bits, and the test on baud avoids dividing by zero.
        const nanoseconds line(baud ? int64_t(100) * 10 * 1000000000 / baud : 0);
        if (baud)
            ExpectWithin(second.settle, line);
        else
            EXPECT_LE(second.settle, nanoseconds(0));
        // Compared exactly, without slack, because the time gone by shortens both values alike and
        // drops out of the difference.
        EXPECT_EQ(second.quiet - second.settle, milliseconds(1));
    }
}

TEST(IoPasses, CallsThatMoveNothingMakeNoPass) {
    uint8_t buf[8] = {};
    // The script is empty, so the check at the end finds any pass that one of these calls makes.
    FakePasses passes(buf, {});
    dev_port port = OpenPort(DEV_IF_SERIAL);
    dev_port closed;
    int32_t total = UNTOUCHED;
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, sizeof buf, &total, 1, 0), 0);
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, sizeof buf, &total, 1, -5), 0);
    EXPECT_EQ(dev_port_read(&port, nullptr, nullptr, sizeof buf, &total, 1, 100), 0);
    EXPECT_EQ(dev_port_read(nullptr, nullptr, buf, sizeof buf, &total, 1, 100), 0);
    EXPECT_EQ(dev_port_read_answer(&port, nullptr, buf, sizeof buf, &total, 0, nullptr, nullptr),
              0);
    // A time-out of zero or less, a missing buffer or a missing port returns before the total is
    // written. A length of 0 and a closed port, tried next, do set it to 0.
    EXPECT_EQ(total, UNTOUCHED);
    EXPECT_EQ(dev_port_read(&port, nullptr, buf, 0, &total, 1, 100), 0);
    EXPECT_EQ(total, 0);
    // Put back so that the 0 expected from the closed port is one that this call wrote, not the
    // one left by the call before.
    total = UNTOUCHED;
    EXPECT_EQ(dev_port_read(&closed, nullptr, buf, sizeof buf, &total, 1, 100), 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(dev_port_read(&closed, nullptr, buf, sizeof buf, nullptr, 1, 100), 0);

    EXPECT_EQ(dev_port_write(nullptr, nullptr, buf, 1, 100), 0);
    EXPECT_EQ(dev_port_write(&port, nullptr, nullptr, 1, 100), 0);
    EXPECT_EQ(dev_port_write(&closed, nullptr, buf, 1, 100), 0);
    EXPECT_TRUE(passes.Calls().empty());
}

} // namespace
