// The transport engine on a serial line (a pseudo-terminal or a COM pair,
// the test playing the device on its far end): how answers settle the request in flight,
// refusals, time-outs, failures of the line and frames longer than a write.
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "tests/transport/host_link.h"

namespace {

// Why the line-gone rows skip under Wine, even in CI.
const char *const kLineStays =
    "this line cannot be taken away from the host: under Wine the COM pair's "
    "pseudo-terminals stay open in the test runner, so the line-gone rows are tested on Linux";

// Plays both ends of a serial line in one thread: the fixture opens the port on the device's path,
// and each test queues requests on a HostLink and steps the transport with Poll. The first step
// only writes the first frame; later steps read what the device wrote and settle, resend or fail
// the request. Hence the usual order: poll, drain the frame with device.Read, write an answer,
// poll again. Tests that loop over cases share the port but build a fresh HostLink for each case.
// The last test uses no line at all.
class TransportSerial : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(device.path.empty());
        ASSERT_EQ(dev_port_open_serial(&port, nullptr, device.path.c_str(), 115200, 0),
                  DEV_OPEN_OK);
    }
    // googletest runs this even when an ASSERT in SetUp failed, and also after tests that closed
    // the device's end, so the port may be unopened or its line gone here.
    void TearDown() override {
        dev_port_close(&port);
        dev_port_release_events(&port);
    }
    // Steps until one reports something other than "started".
    int PollUntilSettled(int max_steps = 30) {
        int result = DEV_POLL_STARTED;
        // An answer may arrive over several reads, with "started" returned until it is whole. If
        // the steps run out, the caller gets "started" back.
        for (int i = 0; i < max_steps && result == DEV_POLL_STARTED; i++) {
            result = host.Poll(&port);
        }
        return result;
    }

    SerialDevice device;
    dev_port port;
    HostLink host;
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST_F(TransportSerial, FirstStepSendsTheFirstFrameOnly) {
    host.Lock(1);
    host.Sign();
    EXPECT_EQ(host.Poll(&port), DEV_POLL_STARTED);
    EXPECT_EQ(host.channel.in_flight, 0);
    // Eight bytes and no more: the signature request stays queued until the lock is answered. The
    // 0x06 before the end mark equals 0x00 ^ 0x07 ^ 0x01.
    EXPECT_EQ(device.Read(), (Bytes{0x9B, 0xA8, 0x00, 0x07, 0x01, 0x06, 0x9B, 0xB7}));
}

TEST_F(TransportSerial, AnswersSettleTheRequestInFlight) {
    Bytes bad_check = answer_frame(0, 1, 0);
    // The third byte from the end is the check byte, just before the end mark 0x9B 0xB7; one
    // flipped bit makes it wrong.
    bad_check[bad_check.size() - 3] ^= 0x40;
    // 'O' ^ 'K' is 0x4F ^ 0x4B = 0x04, so the 0x05 in the bad message is off by one bit.
    const Bytes good_brace = {'{', 'O', 'K', 'O' ^ 'K', '}'};
    const Bytes bad_brace = {'{', 'O', 'K', 0x05, '}'};
    // Pieces that look like beginnings or ends: a closing brace with no opening one, and a 0x9B
    // followed by neither 0xA8, 0xB7 nor another 0x9B.
    const Bytes noise = {0x11, '}', 0x9B, 0x41, '$', 'h', 'i', '\n'};
    const Bytes too_short = {0x9B, 0xA8, 0x00, 0x9B, 0xB7};
    // wr, eos 5, procent, data length 0: the read handler returns 5.
    const Bytes read_answer = answer_frame(0, 1, 0, {0, 5, 50, 0, 0});

    struct Case {
        const char *name;
        bool read_request; // slot A holds a read request instead of the lock
        bool second_request;
        Bytes from_device;
        int result;
        // True when the answer must free the first slot and report it through answered; false when
        // the slot stays busy and answered stays null.
        bool released;
    };
    // An accepted answer gives "going" with a second request queued and "finished" without one.
    // The read answer is the exception: its handler ends the run although the signature request is
    // still waiting.
    const Case cases[] = {
        {"acknowledgement, next request queued", false, true, answer_frame(0, 1, 0), DEV_POLL_GOING,
         true},
        {"acknowledgement, nothing queued", false, false, answer_frame(0, 1, 0), DEV_POLL_FINISHED,
         true},
        {"handler says no further request", true, true, read_answer, DEV_POLL_FINISHED, true},
        {"failure code", false, true, answer_frame(0, 1, 0x85), DEV_POLL_DEVICE_FAILED, false},
        {"answer type 3", false, true, answer_frame(0, 3, 0), DEV_POLL_UNEXPECTED, false},
        {"wrong check byte", false, true, bad_check, DEV_POLL_UNEXPECTED, false},
        {"brace message, good check", false, true, good_brace, DEV_POLL_GOING, true},
        {"brace message, good check, nothing queued", false, false, good_brace, DEV_POLL_FINISHED,
         true},
        {"brace message, bad check", false, true, bad_brace, DEV_POLL_UNEXPECTED, false},
        {"junk and a dollar line first", false, true, concat({noise, answer_frame(0, 1, 0)}),
         DEV_POLL_GOING, true},
        {"frame too short, then the answer", false, true,
         concat({too_short, answer_frame(0, 1, 0)}), DEV_POLL_GOING, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh link numbers its requests from 0 again, which is why the answers in the table
        // can all name sequence 0.
        HostLink link;
        link_slot *first = c.read_request ? link.Read() : link.Lock(1);
        link_slot *second = c.second_request ? link.Sign() : nullptr;
        const Bytes second_frame = second ? ring_bytes(second->ring) : Bytes();
        ASSERT_EQ(link.Poll(&port), DEV_POLL_STARTED);
        // Takes the first frame off the line, so that the read after the answer returns the second
        // frame alone.
        device.Read();
        device.Write(c.from_device);

        int result = DEV_POLL_STARTED;
        for (int i = 0; i < 30 && result == DEV_POLL_STARTED; i++) {
            result = link.Poll(&port);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(first->busy, c.released ? 0 : 1);
        EXPECT_EQ(link.answered, c.released ? first : nullptr);
        if (result == DEV_POLL_GOING) {
            EXPECT_EQ(device.Read(), second_frame) << "the next frame goes out in the same step";
        }
        if (result == DEV_POLL_DEVICE_FAILED) {
            // The failure code 0x85 is kept as a signed value: 133 - 256 = -123.
            EXPECT_EQ(first->status.code, -123);
        }
        EXPECT_EQ(link.rx_state, c.result) << "the link state is the answer's verdict";
        // Drains what this case left on the shared line, so that the next case does not read it as
        // its own.
        device.Read(20);
    }
}

TEST_F(TransportSerial, AnswerInPiecesSettlesOnceWhole) {
    // An escaped 0x9B in the payload gives cuts where a byte count or a
    // lone 0x9B would mislead: the detector alone says when it is whole.
    const Bytes answer = answer_frame(0, 1, 0, {0x9B, 0x01});
    // The payload begins after the two start-mark bytes and five more, so its first byte has index
    // 7; the asserts below check this.
    const size_t escape = 7; // the escape's first 0x9B
    ASSERT_EQ(answer[escape], 0x9B);
    ASSERT_EQ(answer[escape + 1], 0x9B);
    // The cuts fall inside the start mark, right after it, between the two bytes of the escape
    // (index 8), and inside the end mark.
    const size_t cuts[] = {1, 2, escape + 1, answer.size() - 1};
    for (bool beyond_silence : {true, false}) {
        for (size_t cut : cuts) {
            SCOPED_TRACE(::testing::Message()
                         << "cut after " << cut << " bytes, gap "
                         << (beyond_silence ? "beyond" : "inside") << " the silence");
            HostLink link;
            link_slot *lock = link.Lock(1);
            link_slot *sign = link.Sign();
            const Bytes next = ring_bytes(sign->ring);
            ASSERT_EQ(link.Poll(&port), DEV_POLL_STARTED);
            device.Read();
            const Bytes first(answer.begin(), answer.begin() + cut);
            const Bytes rest(answer.begin() + cut, answer.end());
            device.Write(first);
            if (beyond_silence) {
                // The read ends on the line's silence, the answer not yet whole.
                EXPECT_EQ(link.Poll(&port), DEV_POLL_STARTED);
                EXPECT_EQ(lock->busy, 1);
                device.Write(rest);
            } else {
                // sleep_for may take longer than asked; the answer is then split over two steps,
                // which the loop below accepts as well.
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                device.Write(rest);
            }
            int result = DEV_POLL_STARTED;
            for (int i = 0; i < 30 && result == DEV_POLL_STARTED; i++)
                result = link.Poll(&port);
            EXPECT_EQ(result, DEV_POLL_GOING);
            EXPECT_EQ(link.answered, lock);
            EXPECT_EQ(device.Read(), next);
        }
    }
}

TEST_F(TransportSerial, RefusedFrameIsResentTwiceThenGivenUp) {
    link_slot *lock = host.Lock(1);
    host.Sign();
    const Bytes frame = ring_bytes(lock->ring);
    ASSERT_EQ(host.Poll(&port), DEV_POLL_STARTED);
    ASSERT_EQ(device.Read(), frame);

    const uint8_t refusal_types[] = {0, 2};
    for (uint8_t type : refusal_types) {
        device.Write(answer_frame(0, type, 0));
        EXPECT_EQ(PollUntilSettled(), DEV_POLL_GOING);
        EXPECT_EQ(device.Read(), frame) << "the whole frame again, type " << int(type);
        EXPECT_EQ(host.answered, nullptr);
    }
    device.Write(answer_frame(0, 0, 0));
    EXPECT_EQ(PollUntilSettled(), DEV_POLL_RESEND_ABORT);
    EXPECT_EQ(lock->resends, 3);
    EXPECT_EQ(host.transport.resends, 2) << "the run's count: the frames sent again";
    EXPECT_TRUE(device.Read(50).empty());
}

TEST_F(TransportSerial, SilenceEndsWithWriteTimeout) {
    host.Lock(1);
    host.Sign();
    dev_transport_set_idle_limit(&host.transport, 300);
    // write_dt counts from the write, not from the start of the step that
    // wrote: 0, then 100, 200, 300.
    ASSERT_EQ(host.Poll(&port, 100), DEV_POLL_STARTED);
    EXPECT_EQ(host.write_dt, 0);
    EXPECT_EQ(host.Poll(&port, 100), DEV_POLL_STARTED);
    EXPECT_EQ(host.Poll(&port, 100), DEV_POLL_STARTED);
    EXPECT_EQ(host.Poll(&port, 100), DEV_POLL_WRITE_TIMEOUT);
    EXPECT_EQ(host.write_dt, 300);
    EXPECT_EQ(host.rx_state, 0) << "time-outs are not link states";
}

// Bytes that never make an answer do not keep a run alive: nothing is
// written while they come, so the idle limit ends it.
TEST_F(TransportSerial, NoiseWithoutAnswerEndsWithWriteTimeout) {
    host.Lock(1);
    host.Sign();
    dev_transport_set_idle_limit(&host.transport, 300);
    ASSERT_EQ(host.Poll(&port, 100), DEV_POLL_STARTED);
    device.Read();
    int result = DEV_POLL_STARTED;
    int steps = 0;
    while (result >= 0 && steps < 10) {
        device.Write({'$', 'b', 'u', 's', 'y', '\n', 0x9B, 0x41});
        result = host.Poll(&port, 100);
        steps++;
    }
    EXPECT_EQ(result, DEV_POLL_WRITE_TIMEOUT);
    EXPECT_EQ(steps, 3);
}

// The last answer arrives in the step that reaches the idle limit: the run
// is complete, not timed out.
TEST_F(TransportSerial, FinishedRunStaysFinishedAtTheIdleLimit) {
    host.Lock(0);
    dev_transport_set_idle_limit(&host.transport, 300);
    ASSERT_EQ(host.Poll(&port, 100), DEV_POLL_STARTED);
    device.Read();
    device.Write(answer_frame(0, 1, 0));
    // This step brings the time to 100 + 300 = 400, past the limit, yet the answer read in it
    // decides the result.
    EXPECT_EQ(host.Poll(&port, 300), DEV_POLL_FINISHED);
    EXPECT_EQ(host.Poll(&port, 300), DEV_POLL_FINISHED) << "and in later steps";
    device.Close();
    EXPECT_EQ(host.Poll(&port, 1), DEV_POLL_FINISHED) << "a line gone after the end";
}

TEST_F(TransportSerial, EmptyReadsEndWithSilentAndBytesRestartTheCount) {
    host.Lock(1);
    host.Sign();
    // Init sets this limit to 3000; 5 lets a handful of steps reach it.
    host.transport.empty_limit = 5;
    ASSERT_EQ(host.Poll(&port), DEV_POLL_STARTED);
    // The first step only wrote, so it did not count as an empty read; these four do.
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(host.Poll(&port), DEV_POLL_STARTED);
    }
    EXPECT_EQ(host.transport.empty_reads, 4);
    device.Write({0x55}); // a stray byte: the line is alive
    // Without a restart, the count would go from 4 to the limit of 5 within these three steps and
    // end the run.
    ASSERT_EQ(PollUntilSettled(3), DEV_POLL_STARTED);
    EXPECT_LE(host.transport.empty_reads, 3);
    EXPECT_EQ(PollUntilSettled(10), DEV_POLL_SILENT);
    EXPECT_EQ(host.transport.empty_reads, 5);
}

TEST_F(TransportSerial, LineGoneFailsWriteBeforeRead) {
    if (!device.CanHangUp())
        GTEST_SKIP() << kLineStays;
    host.Lock(1);
    host.Sign();
    device.Close();
    // The first step writes (and does not read): the write fails.
    EXPECT_EQ(host.Poll(&port), DEV_POLL_WRITE_FAILED);
}

TEST_F(TransportSerial, LineGoneFailsRead) {
    if (!device.CanHangUp())
        GTEST_SKIP() << kLineStays;
    host.Lock(1);
    host.Sign();
    ASSERT_EQ(host.Poll(&port), DEV_POLL_STARTED);
    device.Read();
    device.Close();
    EXPECT_EQ(host.Poll(&port), DEV_POLL_READ_FAILED);
}

// A data chunk of 256 escaped bytes makes a frame longer than the report
// buffer; it goes out in two writes, whole.
TEST_F(TransportSerial, FrameLongerThanTheBufferGoesOutWhole) {
    // Each 0x9B is doubled on the wire, so the payload alone takes 512 bytes, before marks and
    // header.
    link_slot *data = host.Data(256, 256, 1, Bytes(256, 0x9B));
    host.Lock(0);
    const Bytes frame = ring_bytes(data->ring);
    ASSERT_GT(frame.size(), size_t(DEV_REPORT_BUF));

    ASSERT_EQ(host.Poll(&port), DEV_POLL_STARTED);
    Bytes wire = device.Read();
    EXPECT_EQ(wire.size(), size_t(DEV_REPORT_BUF));
    // The second step must send the rest of this frame, neither waiting for an answer nor starting
    // on the queued lock.
    ASSERT_EQ(host.Poll(&port), DEV_POLL_STARTED);
    const Bytes rest = device.Read();
    wire.insert(wire.end(), rest.begin(), rest.end());
    // Comparing the joined pieces shows that no byte was lost or repeated where the frame was
    // split.
    EXPECT_EQ(wire, frame);
}

// A step without its transport, port or channel does nothing.
TEST(TransportParts, MissingPartsGiveBadParamsAndTouchNothing) {
    HostLink host;
    host.Lock(1);
    dev_port port;
    // The port is never opened; setting its type is enough, as the step must return before it does
    // any input or output.
    port.InterfaceType = DEV_IF_SERIAL;
    dev_transport no_channel;
    dev_transport_init(&no_channel, nullptr);
    link_slot marker = {};

    struct Case {
        const char *name;
        dev_transport *transport;
        dev_port *port;
    };
    const Case cases[] = {
        {"no transport", nullptr, &port},
        {"no port", &host.transport, nullptr},
        {"no channel", &no_channel, &port},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t write_dt = 77;
        int32_t rx_state = 1;
        link_slot *answered = &marker;
        EXPECT_EQ(
            dev_transport_poll(c.transport, c.port, nullptr, &write_dt, &rx_state, &answered, 5),
            DEV_POLL_BAD_PARAMS);
        EXPECT_EQ(write_dt, 77);
        EXPECT_EQ(rx_state, 1);
        EXPECT_EQ(answered, &marker);
    }
    EXPECT_EQ(host.channel.in_flight, -1);
}

} // namespace
