// The transport engine over HID reports: the report head, the echo
// handshake, long frames in several reports, rewrites and the retry budget.
#include <gtest/gtest.h>

#include "tests/transport/hid_device_linux.h"

namespace {

// An input report as the socket delivers it: with numbered reports the
// report ID leads, otherwise hidraw leaves it out.
Bytes input_report(bool numbered, uint8_t id, uint8_t echo, const Bytes &payload,
                   uint8_t length_byte) {
    Bytes r;
    if (numbered) {
        r.push_back(id);
    }
    r.insert(r.end(), {echo, 0x00, length_byte});
    r.insert(r.end(), payload.begin(), payload.end());
    r.resize(numbered ? 65 : 64, 0);
    return r;
}

TEST(TransportHid, WorkedExampleByteForByte) {
    HidDevice device;
    HostLink host;
    host.Lock(1);
    host.Sign();

    ASSERT_EQ(host.Poll(&device.port), DEV_POLL_STARTED);
    Bytes expect_first = {0x00, 0x05, 0x00, 0x08, 0x9B, 0xA8, 0x00, 0x07, 0x01, 0x06, 0x9B, 0xB7};
    expect_first.resize(65, 0);
    EXPECT_EQ(device.Receive(), expect_first);

    const Bytes answer = answer_frame(0x00, 1, 0);
    ASSERT_EQ(answer, (Bytes{0x9B, 0xA8, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x9B, 0xB7}));
    device.Send(0x05, answer);

    ASSERT_EQ(host.Poll(&device.port), DEV_POLL_GOING);
    EXPECT_EQ(host.answered, &host.channel.slots[0]);
    EXPECT_STREQ(host.channel.slots[0].status.text, "Connection: Enabled! - Success\r\n");
    EXPECT_EQ(host.channel.in_flight, 1);
    Bytes expect_second = {0x00, 0x07, 0x05, 0x07, 0x9B, 0xA8, 0x01, 0x0D, 0x0C, 0x9B, 0xB7, 0xB7};
    expect_second.resize(65, 0);
    EXPECT_EQ(device.Receive(), expect_second);
}

// After the first report (sequence byte 0x05) has gone out: which device
// reports answer it.
TEST(TransportHid, OnlyAFreshEchoIsTakenIn) {
    struct Case {
        const char *name;
        bool numbered;
        uint8_t id;
        uint8_t echo;
        bool taken;
    };
    const Case cases[] = {
        {"fresh echo", false, 0, 0x05, true},
        {"fresh echo, numbered reports", true, 0, 0x05, true},
        {"echo of another report", false, 0, 0x03, false},
        {"no echo (0)", false, 0, 0x00, false},
        {"no echo (255)", false, 0, 0xFF, false},
        {"report ID other than 0", true, 1, 0x05, false},
    };
    const Bytes answer = answer_frame(0x00, 1, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HidDevice device(c.numbered);
        HostLink host;
        host.Lock(1);
        host.Sign();
        ASSERT_EQ(host.Poll(&device.port), DEV_POLL_STARTED);
        device.Receive();
        const uint16_t before = host.channel.rx.write_count;

        device.SendRaw(input_report(c.numbered, c.id, c.echo, answer, uint8_t(answer.size())));
        const int result = host.Poll(&device.port);

        if (c.taken) {
            EXPECT_EQ(result, DEV_POLL_GOING);
            EXPECT_EQ(host.answered, &host.channel.slots[0]);
            EXPECT_EQ(device.Receive()[1], 0x07);
        } else {
            EXPECT_EQ(result, DEV_POLL_STARTED);
            EXPECT_EQ(host.channel.slots[0].busy, 1);
            EXPECT_EQ(host.channel.rx.write_count, before);
            EXPECT_TRUE(device.Idle()) << "nothing is due while the answer is awaited";
        }
    }
}

TEST(TransportHid, LengthByteIsClippedToTheReport) {
    struct Case {
        const char *name;
        Bytes report;
        uint16_t taken;
    };
    Bytes short_report = {0x05, 0x00, 40};
    short_report.resize(20, 0x11); // a 21-byte report with the ID: 17 payload bytes
    const Case cases[] = {
        {"length 63 in a 65-byte report", input_report(false, 0, 0x05, Bytes(61, 0x11), 63), 61},
        {"length 40 in a 21-byte report", short_report, 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HidDevice device;
        HostLink host;
        host.Lock(1);
        host.Sign();
        host.Poll(&device.port);
        const uint16_t before = host.channel.rx.write_count;
        device.SendRaw(c.report);
        host.Poll(&device.port);
        EXPECT_EQ(uint16_t(host.channel.rx.write_count - before), c.taken);
    }
}

// The last answer has been taken in (nothing more in flight); the device
// then repeats its report, and afterwards stays silent.
TEST(TransportHid, RepeatedReportIsNotTakenInTwice) {
    HidDevice device;
    HostLink host;
    host.Lock(0);
    ASSERT_EQ(host.Poll(&device.port), DEV_POLL_STARTED);
    device.Receive();
    const Bytes answer = answer_frame(0x00, 1, 0);
    device.Send(0x05, answer);
    ASSERT_EQ(host.Poll(&device.port), DEV_POLL_FINISHED);
    Bytes acked = device.Receive();
    EXPECT_EQ(acked[1], 0x05);
    EXPECT_EQ(acked[2], 0x05) << "acknowledge byte holds the answered sequence byte";
    EXPECT_EQ(acked[3], 0x00);
    const uint16_t taken = host.channel.rx.write_count;

    device.Send(0x05, answer); // the same report again
    EXPECT_EQ(host.Poll(&device.port), DEV_POLL_FINISHED);
    Bytes reopened = device.Receive();
    EXPECT_EQ(reopened[1], 0x05) << "nothing in flight: the same sequence byte";
    EXPECT_EQ(reopened[2], 0x00) << "exchange re-opened";

    EXPECT_EQ(host.Poll(&device.port), DEV_POLL_FINISHED); // read times out
    EXPECT_EQ(host.channel.rx.write_count, taken);
}

TEST(TransportHid, LongFrameGoesOutInConsecutiveReports) {
    HidDevice device;
    HostLink host;
    link_slot *data = host.Data(190, 190, 1, Bytes(190, 0x42));
    host.Lock(0);
    const Bytes frame = ring_bytes(data->ring);
    ASSERT_EQ(frame.size(), 200u);

    Bytes sent;
    std::vector<int> lengths;
    uint8_t last_seq = 0;
    for (int step = 0; step < 4; step++) {
        ASSERT_GE(host.Poll(&device.port), DEV_POLL_STARTED);
        const Bytes report = device.Receive();
        ASSERT_EQ(report.size(), 65u);
        EXPECT_NE(report[1], last_seq) << "each piece takes a new sequence byte";
        last_seq = report[1];
        lengths.push_back(report[3]);
        sent.insert(sent.end(), report.begin() + 4, report.begin() + 4 + report[3]);
        device.Send(report[1], {}); // echo without payload
    }
    EXPECT_EQ(lengths, (std::vector<int>{61, 61, 61, 17}));
    EXPECT_EQ(sent, frame);
    EXPECT_EQ(data->busy, 1);
}

TEST(TransportHid, TimedOutWriteIsWrittenAgain) {
    HidDevice device;
    HostLink host;
    host.Lock(1);
    host.Sign();
    // Fill the way to the device so that the next report cannot go out.
    const uint8_t filler[65] = {0xEE};
    int queued = 0;
    while (write(static_cast<int>(device.port.WriteHandle), filler, sizeof filler) > 0) {
        queued++;
    }
    ASSERT_GT(queued, 0);

    EXPECT_EQ(host.Poll(&device.port), DEV_POLL_STARTED);
    EXPECT_EQ(host.transport.wr_pending, 1);
    for (int i = 0; i < queued; i++) {
        ASSERT_EQ(device.Receive()[0], 0xEE);
    }
    ASSERT_TRUE(device.Idle());

    EXPECT_EQ(host.Poll(&device.port), DEV_POLL_STARTED);
    const Bytes report = device.Receive();
    ASSERT_EQ(report.size(), 65u);
    EXPECT_EQ(Bytes(report.begin(), report.begin() + 12),
              (Bytes{0x00, 0x05, 0x00, 0x08, 0x9B, 0xA8, 0x00, 0x07, 0x01, 0x06, 0x9B, 0xB7}));
    EXPECT_EQ(host.transport.wr_pending, 0);
}

// A device that echoes every report but never delivers its answer keeps a
// write in every step; the retry budget ends that. Bytes in the echoes that
// are no answer (a dollar line, stray bytes) are no progress either.
TEST(TransportHid, EchoingDeviceWithoutAnswerEndsWithTimeout) {
    const Bytes dollar_line = {'$', 'b', 'u', 's', 'y', '\n'};
    const Bytes stray = {0x11, 0x9B, 0x41, '}'};
    const Bytes payloads[] = {{}, dollar_line, stray};
    for (const Bytes &payload : payloads) {
        SCOPED_TRACE(std::string(payload.begin(), payload.end()));
        HidDevice device;
        HostLink host;
        host.Lock(1);
        host.Sign();
        dev_transport_set_idle_limit(&host.transport, 1000);
        int result = host.Poll(&device.port, 100);
        int steps = 1;
        while (result >= 0 && steps < 100) {
            const Bytes report = device.Receive();
            ASSERT_FALSE(report.empty());
            device.Send(report[1], payload);
            result = host.Poll(&device.port, 100);
            steps++;
        }
        EXPECT_EQ(result, DEV_POLL_TIMEOUT);
        // The link has been idle for 1000 ms at step 11; ten exchanges later
        // the budget is spent.
        EXPECT_EQ(steps, 20);
        EXPECT_EQ(host.transport.retries, 0);
    }
}

// The last answer has been handled; the write of the same step fails (the
// cable went away right after the answer). The run is still complete.
TEST(TransportHid, FinishedRunStaysFinishedWhenTheWriteFails) {
    HidDevice device;
    HostLink host;
    host.Lock(0);
    ASSERT_EQ(host.Poll(&device.port), DEV_POLL_STARTED);
    device.Receive();
    device.Send(0x05, answer_frame(0x00, 1, 0));
    shutdown(device.fds[1], SHUT_RDWR);
    EXPECT_EQ(host.Poll(&device.port), DEV_POLL_FINISHED);
    EXPECT_EQ(host.rx_state, DEV_POLL_FINISHED);
    EXPECT_EQ(host.Poll(&device.port), DEV_POLL_FINISHED) << "and in later steps";
}

// A device that echoes while it works and answers about when the idle limit
// is reached gets a full budget back with each answer, however often.
TEST(TransportHid, SlowAnsweringDeviceNeverTimesOut) {
    HidDevice device;
    HostLink host;
    host.Lock(1);
    host.Sign();
    dev_transport_set_idle_limit(&host.transport, 1000);
    ASSERT_EQ(host.Poll(&device.port, 100), DEV_POLL_STARTED);
    for (uint8_t request = 0; request < 4; request++) {
        for (int step = 0; step < 12; step++) { // 1.2 s of echoes without payload
            device.Send(device.Receive()[1], {});
            ASSERT_GE(host.Poll(&device.port, 100), DEV_POLL_STARTED);
        }
        device.Send(device.Receive()[1], answer_frame(request, 1, 0));
        ASSERT_EQ(host.Poll(&device.port, 100), request < 3 ? DEV_POLL_GOING : DEV_POLL_FINISHED);
        if (request < 2) {
            host.Data(10, 10, 0, Bytes(10, request)); // keep two requests queued
        }
        EXPECT_EQ(host.transport.retries, 10);
    }
}

// Report lengths a step cannot work with end the run where they are met: the
// first step only sends, so an empty output report fails it, and an empty
// input report fails the first step that reads. (The open refuses such a
// device; these rows hold the engine to the same when a port carries them.)
TEST(TransportHid, EmptyReportsEndTheRun) {
    struct Case {
        const char *name;
        uint16_t in, out;
        int first, second;
    };
    const Case cases[] = {
        {"no input report", 0, 65, DEV_POLL_STARTED, DEV_POLL_READ_FAILED},
        {"no output report", 65, 0, DEV_POLL_WRITE_FAILED, DEV_POLL_WRITE_FAILED},
        {"neither", 0, 0, DEV_POLL_WRITE_FAILED, DEV_POLL_WRITE_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HidDevice device;
        device.port.Caps.InputReportByteLength = c.in;
        device.port.Caps.OutputReportByteLength = c.out;
        HostLink host;
        host.Lock(1);
        host.Sign();
        EXPECT_EQ(host.Poll(&device.port), c.first);
        EXPECT_EQ(host.Poll(&device.port), c.second);
    }
}

} // namespace
