// Answers that arrive while the frame in flight still has bytes the device
// has not been sent: the device cannot have read that request, so an
// acknowledgement is an unexpected answer and nothing of the frame is
// skipped; a refusal sends the whole frame again. Over HID a long frame
// goes out one report per step; on a serial line a frame longer than the
// report buffer goes out in two writes.
#include <gtest/gtest.h>

#include <memory>

#include "tests/transport/hid_device_linux.h"

namespace {

// The device's end of either interface, as far as these cases need it.
class Wire {
  public:
    virtual ~Wire() = default;
    virtual dev_port *Port() = 0;
    // The next thing the host sent (a report's payload, or the serial bytes).
    virtual Bytes Take() = 0;
    // Device bytes that answer what the host sent last.
    virtual void Answer(const Bytes &bytes) = 0;
    // A frame of at least this many bytes goes out in more than one write.
    virtual Bytes LongChunk() const = 0;
};

class HidWire : public Wire {
  public:
    dev_port *Port() override { return &device_.port; }
    Bytes Take() override {
        const Bytes report = device_.Receive();
        if (report.size() < 4) {
            return {};
        }
        last_seq_ = report[1];
        return Bytes(report.begin() + 4, report.begin() + 4 + report[3]);
    }
    void Answer(const Bytes &bytes) override { device_.Send(last_seq_, bytes); }
    Bytes LongChunk() const override { return Bytes(190, 0x42); } // 200-byte frame: 4 reports

  private:
    HidDevice device_;
    uint8_t last_seq_ = 0;
};

class SerialWire : public Wire {
  public:
    SerialWire() {
        opened_ =
            !device_.path.empty() &&
            dev_port_open_serial(&port_, nullptr, device_.path.c_str(), 115200, 0) == DEV_OPEN_OK;
    }
    ~SerialWire() override {
        dev_port_close(&port_);
        dev_port_release_events(&port_);
    }
    bool Opened() const { return opened_; }
    dev_port *Port() override { return &port_; }
    Bytes Take() override { return device_.Read(); }
    void Answer(const Bytes &bytes) override {
        device_.Write(bytes);
        // All of it in the host's next read, so that the step sees the
        // answer before it sends the rest of its frame.
        wait_readable(static_cast<int>(port_.ReadHandle), 500);
    }
    Bytes LongChunk() const override { return Bytes(256, 0x9B); } // escaped: over 512 bytes

  private:
    SerialDevice device_;
    dev_port port_;
    bool opened_ = false;
};

std::unique_ptr<Wire> make_wire(bool hid) {
    if (hid) {
        return std::make_unique<HidWire>();
    }
    auto serial = std::make_unique<SerialWire>();
    return serial->Opened() ? std::move(serial) : nullptr;
}

// The piece is the frame's start: not empty (an empty piece would begin
// any frame) and no longer than the frame.
::testing::AssertionResult IsStartOf(const Bytes &piece, const Bytes &frame) {
    if (piece.empty())
        return ::testing::AssertionFailure() << "nothing was sent";
    if (piece.size() > frame.size() || !std::equal(piece.begin(), piece.end(), frame.begin()))
        return ::testing::AssertionFailure() << "the piece is not the frame's start";
    return ::testing::AssertionSuccess();
}

TEST(TransportMidFrame, AnswerBeforeTheFrameIsOut) {
    const Bytes ack = answer_frame(0, 1, 0);
    const Bytes good_brace = SimBraceMessage(true);
    const Bytes refusal = answer_frame(0, 2, 0);
    struct Case {
        const char *name;
        bool second_in_flight; // the long frame follows a short one that was answered
        Bytes answer;
        int result;
    };
    const Case cases[] = {
        {"acknowledgement", false, ack, DEV_POLL_UNEXPECTED},
        {"good brace message", false, good_brace, DEV_POLL_UNEXPECTED},
        {"acknowledgement while the other slot is mid-frame", true, ack, DEV_POLL_UNEXPECTED},
        {"good brace while the other slot is mid-frame", true, good_brace, DEV_POLL_UNEXPECTED},
        {"refusal", false, refusal, DEV_POLL_GOING},
        {"refusal while the other slot is mid-frame", true, refusal, DEV_POLL_GOING},
    };
    for (bool hid : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(hid ? "HID: " : "serial: ") + c.name);
            std::unique_ptr<Wire> wire = make_wire(hid);
            ASSERT_TRUE(wire);
            HostLink host;
            link_slot *first = nullptr;
            link_slot *long_slot = nullptr;
            const Bytes chunk = wire->LongChunk();
            if (c.second_in_flight) {
                first = host.Lock(1);
                long_slot = host.Data(uint32_t(chunk.size()), uint32_t(chunk.size()), 1, chunk);
            } else {
                long_slot = host.Data(uint32_t(chunk.size()), uint32_t(chunk.size()), 1, chunk);
                host.Lock(0);
            }
            const Bytes frame = ring_bytes(long_slot->ring);

            ASSERT_EQ(host.Poll(wire->Port()), DEV_POLL_STARTED);
            if (c.second_in_flight) {
                ASSERT_EQ(wire->Take(), ring_bytes(first->ring));
                wire->Answer(ack);
                ASSERT_EQ(host.Poll(wire->Port()), DEV_POLL_GOING);
                ASSERT_EQ(host.answered, first);
            }
            const Bytes first_piece = wire->Take();
            ASSERT_TRUE(IsStartOf(first_piece, frame));
            ASSERT_LT(first_piece.size(), frame.size()) << "the frame needs more than one write";

            wire->Answer(c.answer);
            EXPECT_EQ(host.Poll(wire->Port()), c.result);
            EXPECT_EQ(long_slot->busy, 1) << "the slot is not released";
            EXPECT_EQ(host.answered, nullptr);
            if (c.result == DEV_POLL_UNEXPECTED) {
                EXPECT_EQ(host.rx_state, DEV_POLL_UNEXPECTED);
            } else {
                EXPECT_EQ(long_slot->resends, 1);
                EXPECT_TRUE(IsStartOf(wire->Take(), frame)) << "the frame again from its start";
            }
        }
    }
}

} // namespace
