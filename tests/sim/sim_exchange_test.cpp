// The simulator, served on a thread, and the transport engine carry whole
// updates over a pseudo-terminal and over the virtual HID device; the
// simulator's faults show up as the engine's results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tests/device/pty_pair.h"
#include "tests/sim/update_run.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "tests/support/sim_thread.h"
#include "tests/support/temp_dir.h"

namespace {

Bytes read_file(const std::string &path) {
    const std::string bytes = ReadFile(path);
    return Bytes(bytes.begin(), bytes.end());
}

// A host port on the simulator's interface.
class HostPort {
  public:
    HostPort(const SimThread &sim, bool hid) {
        if (hid) {
            result_ = dev_port_open_hid(&port_, nullptr, 0x1209, 3);
        } else {
            result_ = dev_port_open_serial(&port_, nullptr, sim.Path().c_str(), 115200, 0);
        }
    }
    ~HostPort() {
        dev_port_close(&port_);
        dev_port_release_events(&port_);
    }
    int OpenResult() const { return result_; }
    dev_port *Port() { return &port_; }

  private:
    dev_port port_;
    int result_;
};

// Each test gets a directory for the image file and the HID device file;
// the host looks for hidraw nodes there.
class SimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        image_out_ = dir_.File("image.bin");
        setenv("KYVA_HID_DIR", dir_.Path().c_str(), 1); // before any thread runs
    }
    SimOptions Options(bool hid) const {
        SimOptions options;
        options.hid = hid;
        options.hid_dir = dir_.Path();
        options.image_out = image_out_;
        return options;
    }

    TempDir dir_;
    std::string image_out_;
};

class SimExchange : public SimTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        if (GetParam())
            SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
        SimTest::SetUp();
    }
    SimOptions Options() const { return SimTest::Options(GetParam()); }
};

TEST_P(SimExchange, WholeUpdateArrivesByteForByte) {
    SimOptions options = Options();
    options.once = true;
    options.signature = {0xDE, 0xAD, 0x9B, 0xEF};
    SimThread sim(options);
    ASSERT_TRUE(sim.Opened());
    HostLink host;
    const Bytes image = test_image(1000);
    UpdateOutcome outcome;
    {
        HostPort host_port(sim, GetParam());
        ASSERT_EQ(host_port.OpenResult(), DEV_OPEN_OK);
        outcome = run_update(host, host_port.Port(), image);
    } // the host lets go of the line, as the worker does at the end of a run
    EXPECT_EQ(outcome.result, DEV_POLL_FINISHED);
    EXPECT_EQ(outcome.answers, 8); // lock, signature, five chunks, unlock
    EXPECT_EQ(Bytes(host.sign.bytes, host.sign.bytes + host.sign.length), options.signature);
    EXPECT_EQ(sim.WaitEnd(), SIM_EXIT_OK) << "--once ends after the unlock";
    EXPECT_EQ(read_file(image_out_), image);
}

// The transport record carries over from run to run, as the controller's
// does; the simulator starts a new session with each connection lock.
TEST_P(SimExchange, SecondRunOnTheSameRecord) {
    SimThread sim(Options());
    ASSERT_TRUE(sim.Opened());
    HostLink host;
    for (size_t size : {600, 333}) {
        SCOPED_TRACE(size);
        link_channel_reset(&host.channel);
        host.write_dt = 0;
        host.rx_state = 0;
        const Bytes image = test_image(size);
        HostPort host_port(sim, GetParam());
        ASSERT_EQ(host_port.OpenResult(), DEV_OPEN_OK);
        EXPECT_EQ(run_update(host, host_port.Port(), image).result, DEV_POLL_FINISHED);
        EXPECT_EQ(read_file(image_out_), image);
    }
}

TEST_P(SimExchange, FaultsSeenFromTheEngine) {
    // A case whose result over HID is another than on the serial line.
    constexpr int kSame = 1000;
    struct Case {
        const char *name;
        void (*plan)(SimOptions *);
        int result;
        bool image_arrives; // when the run finishes
        int hid_result = kSame;
    };
    const Case cases[] = {
        {"chunk refused twice, then taken", [](SimOptions *o) { o->plans[3].refusals = 2; },
         DEV_POLL_FINISHED, true},
        {"refused three times", [](SimOptions *o) { o->plans[0].refusals = 3; },
         DEV_POLL_RESEND_ABORT, false},
        {"failure code",
         [](SimOptions *o) {
             o->plans[3] = {0, 0, SimAnswer::Fail, -123};
         },
         DEV_POLL_DEVICE_FAILED, false},
        {"bad check byte", [](SimOptions *o) { o->plans[2].answer = SimAnswer::BadCheck; },
         DEV_POLL_UNEXPECTED, false},
        {"answer type 3", [](SimOptions *o) { o->plans[1].answer = SimAnswer::BadType; },
         DEV_POLL_UNEXPECTED, false},
        {"brace message with a bad check",
         [](SimOptions *o) { o->plans[4].answer = SimAnswer::BadBrace; }, DEV_POLL_UNEXPECTED,
         false},
        {"brace message acknowledges a chunk",
         [](SimOptions *o) { o->plans[4].answer = SimAnswer::BraceAck; }, DEV_POLL_FINISHED, true},
        {"garbage and dollar lines between answers", [](SimOptions *o) { o->noise = true; },
         DEV_POLL_FINISHED, true},
        {"slow answers", [](SimOptions *o) { o->delay_ms = 5; }, DEV_POLL_FINISHED, true},
        {"paced at 115200 baud", [](SimOptions *o) { o->baud = 115200; }, DEV_POLL_FINISHED, true},
        {"silent from the third chunk", [](SimOptions *o) { o->silent_from = 4; },
         DEV_POLL_WRITE_TIMEOUT, false},
        {"chatter from the third chunk",
         [](SimOptions *o) {
             o->silent_from = 4;
             o->chatter = true;
         },
         DEV_POLL_WRITE_TIMEOUT, false, DEV_POLL_TIMEOUT},
        {"noise, then the answer cut inside its start marker",
         [](SimOptions *o) { o->split_noise = true; }, DEV_POLL_FINISHED, true},
        // The brace acknowledges the request in flight; the real answer that
        // follows names a settled request and is dropped as a late copy.
        {"a good brace before each answer", [](SimOptions *o) { o->brace_first = true; },
         DEV_POLL_FINISHED, true},
        {"an answer sent twice",
         [](SimOptions *o) {
             o->plans[3].copy = SimCopy::Duplicate;
             o->plans[5].refusals = 1;
         },
         DEV_POLL_FINISHED, true},
        {"a late copy before the next answer",
         [](SimOptions *o) {
             o->plans[3].copy = SimCopy::Stale;
             o->plans[4].refusals = 1;
         },
         DEV_POLL_FINISHED, true},
        {"an answer naming no request", [](SimOptions *o) { o->plans[2].copy = SimCopy::WrongSeq; },
         DEV_POLL_UNEXPECTED, false},
        {"a lone 0x9B before each answer", [](SimOptions *o) { o->escape_noise = true; },
         DEV_POLL_FINISHED, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options = Options();
        c.plan(&options);
        unlink(image_out_.c_str());
        SimThread sim(options);
        ASSERT_TRUE(sim.Opened());
        HostPort host_port(sim, GetParam());
        ASSERT_EQ(host_port.OpenResult(), DEV_OPEN_OK);

        HostLink host;
        const Bytes image = test_image(1000);
        const UpdateOutcome outcome = run_update(host, host_port.Port(), image, 300);
        const int expected = GetParam() && c.hid_result != kSame ? c.hid_result : c.result;
        EXPECT_EQ(outcome.result, expected);
        if (c.result == DEV_POLL_DEVICE_FAILED) {
            ASSERT_NE(outcome.in_flight, nullptr);
            EXPECT_EQ(outcome.in_flight->status.code, -123);
        }
        if (c.image_arrives && expected == DEV_POLL_FINISHED) {
            EXPECT_EQ(read_file(image_out_), image);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, SimExchange, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Hid" : "Serial");
                         });

// Faults of the HID handshake. A device that echoes every report but never
// answers: the retry budget ends the run. A device that acknowledges a long
// request after its first report: an unexpected answer, not a skipped rest.
TEST_F(SimTest, HidHandshakeFaults) {
    struct Case {
        const char *name;
        void (*plan)(SimOptions *);
        int result;
        int answers;
    };
    const Case cases[] = {
        {"echo only", [](SimOptions *o) { o->echo_only = true; }, DEV_POLL_TIMEOUT, 0},
        // Lock and signature are answered; the first chunk is acknowledged early.
        {"early acknowledgement", [](SimOptions *o) { o->early_ack = true; }, DEV_POLL_UNEXPECTED,
         2},
    };
    SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options = Options(true);
        c.plan(&options);
        SimThread sim(options);
        ASSERT_TRUE(sim.Opened());
        HostPort host_port(sim, true);
        ASSERT_EQ(host_port.OpenResult(), DEV_OPEN_OK);
        HostLink host;
        const UpdateOutcome outcome = run_update(host, host_port.Port(), test_image(400), 200);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.answers, c.answers);
    }
}

} // namespace

namespace {

// --tty: the simulator serves a tty it is given (here a pseudo-terminal's
// slave); the host talks to the other end.
TEST_F(SimTest, ServesAGivenTty) {
    PtyPair line; // its master side is the host's end of the line
    ASSERT_TRUE(line.ok());
    SimOptions options = Options(false);
    options.tty = line.slave_path();
    SimThread sim(options);
    ASSERT_TRUE(sim.Opened());

    dev_port port;
    port.InterfaceType = DEV_IF_SERIAL;
    fcntl(line.master(), F_SETFL, O_NONBLOCK);
    port.ReadHandle = port.WriteHandle = line.master();
    dev_port_create_events(&port, nullptr);
    HostLink host;
    const Bytes image = test_image(500);
    EXPECT_EQ(run_update(host, &port, image).result, DEV_POLL_FINISHED);
    EXPECT_EQ(read_file(image_out_), image);
    dev_port_release_events(&port);
}

} // namespace
