// The far end of a null-modem pair of COM ports, for the Windows tests: the
// port under test opens one port of the pair with dev_port_open_serial, the
// test plays the device on the other. The test runner (tests/wine) makes
// the pair and names it in KYVA_TEST_SERIAL_PAIR ("COMa COMb"); on Windows
// proper a pair from a null-modem emulator can be named the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ComPairNames {
    std::string host;   // for the port under test
    std::string device; // for ComLine
};

// False when KYVA_TEST_SERIAL_PAIR does not name two ports.
bool ComPairFromEnvironment(ComPairNames *names);

// The device's end: raw 115200 8N1, reads that return what has come.
// One thread at a time.
class ComLine {
  public:
    explicit ComLine(const std::string &name);
    ~ComLine();
    ComLine(const ComLine &) = delete;
    ComLine &operator=(const ComLine &) = delete;

    bool IsOpen() const;
    // Writes all of bytes; false when the line refused.
    bool Write(const std::vector<uint8_t> &bytes) const;
    // Whatever has come, waiting up to timeout_ms for the first byte; 0 when
    // nothing came, -1 when the line failed.
    int ReadSome(uint8_t *buffer, uint32_t size, int timeout_ms) const;
    // What the host has written: waits up to timeout_ms for the first byte,
    // then takes what follows until the line has been quiet for quiet_ms.
    std::vector<uint8_t> Read(int timeout_ms = 500, int quiet_ms = 20) const;
    void Close();

  private:
    void *handle_;
};
