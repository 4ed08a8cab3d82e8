// The device's end of either interface for the transport tests on Linux: a
// HID stand-in or the far end of a pseudo-terminal, behind one small face.
#pragma once

#include <memory>

#include "tests/transport/hid_device_linux.h"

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

inline std::unique_ptr<Wire> make_wire(bool hid) {
    if (hid) {
        return std::make_unique<HidWire>();
    }
    auto serial = std::make_unique<SerialWire>();
    return serial->Opened() ? std::move(serial) : nullptr;
}
