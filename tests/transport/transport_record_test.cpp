// The transport record: its starting values, the idle limit, the start of a
// run, and steps without a transport, port or channel.
#include <gtest/gtest.h>

#include "tests/transport/host_link.h"

namespace {

// Fills a transport record with known patterns, calls the init, idle-limit and begin-run functions
// on it, and reads the fields back. The last test polls with one part missing at a time and
// compares the caller's outputs with preset markers. Each test builds its own HostLink, so no
// state passes between them.
TEST(TransportRecord, InitSetsStartingValues) {
    HostLink host;
    dev_transport &t = host.transport;
    EXPECT_EQ(dev_transport_init(nullptr, &host.channel), nullptr);
    // A non-zero pattern first, so that a field init forgets to set shows up as 0x5A bytes instead
    // of passing by luck.
    memset(&t, 0x5A, sizeof t);
    EXPECT_EQ(dev_transport_init(&t, &host.channel), &t);
    EXPECT_EQ(t.channel, &host.channel);
    EXPECT_EQ(t.tx_seq, 1);
    EXPECT_EQ(t.retries, 10);
    EXPECT_EQ(t.idle_ms, 0);
    EXPECT_EQ(t.idle_limit, 4000);
    EXPECT_EQ(t.wr_pending, 0);
    EXPECT_EQ(t.empty_reads, 0);
    EXPECT_EQ(t.empty_limit, 3000);
    EXPECT_EQ(Bytes(t.rx_buf, t.rx_buf + DEV_REPORT_BUF), Bytes(DEV_REPORT_BUF, 0));
    EXPECT_EQ(Bytes(t.tx_buf, t.tx_buf + DEV_REPORT_BUF), Bytes(DEV_REPORT_BUF, 0));

    EXPECT_EQ(dev_transport_set_idle_limit(nullptr, 3000), 0);
    EXPECT_EQ(dev_transport_set_idle_limit(&t, 30000), 1);
    EXPECT_EQ(t.idle_limit, 30000);
}

TEST(TransportRecord, BeginRunClearsOnlyTheReportBuffers) {
    HostLink host;
    dev_transport &t = host.transport;
    memset(t.rx_buf, 0x9B, sizeof t.rx_buf);
    memset(t.tx_buf, 0xA8, sizeof t.tx_buf);
    // 17 and 3000 differ from init's 1 and 4000, so a begin-run that set the whole record up again
    // would be caught.
    t.tx_seq = 17;
    t.idle_limit = 3000;
    dev_transport_begin_run(&t);
    EXPECT_EQ(Bytes(t.rx_buf, t.rx_buf + DEV_REPORT_BUF), Bytes(DEV_REPORT_BUF, 0));
    EXPECT_EQ(Bytes(t.tx_buf, t.tx_buf + DEV_REPORT_BUF), Bytes(DEV_REPORT_BUF, 0));
    EXPECT_EQ(t.tx_seq, 17);
    EXPECT_EQ(t.idle_limit, 3000);
    dev_transport_begin_run(nullptr);
}

TEST(TransportRecord, MissingPartsGiveBadParamsAndTouchNothing) {
    HostLink host;
    host.Lock(1);
    dev_port port;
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
        // Markers: an early return must leave these outputs as the caller set them, neither
        // cleared nor filled in.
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
    // The "no port" case passes the host's own transport with a lock queued; -1 shows that the
    // lock was not started.
    EXPECT_EQ(host.channel.in_flight, -1);
}

} // namespace
