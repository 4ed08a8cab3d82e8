// The serial-port list on Windows: COM1 to COM31 as the system has them.
#include <gtest/gtest.h>

#include <string>

#include "device/device.h"
#include "tests/com_pair/com_pair_win32.h"

namespace {

int ComNumber(const std::string &name) {
    return std::stoi(name.substr(3));
}

TEST(SerialScanWin32, ListsThePresentPortsUpToCom31InOrder) {
    ComPairNames pair;
    if (!ComPairFromEnvironment(&pair))
        GTEST_SKIP() << "KYVA_TEST_SERIAL_PAIR names no COM pair";
    dev_serial_entry entries[64] = {};
    const int count = dev_scan_serial_ports(entries, 64);
    int seen = 0;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(entries[i].label);
        EXPECT_GE(entries[i].com, 1);
        EXPECT_LE(entries[i].com, 31);
        if (i > 0) {
            EXPECT_GT(entries[i].com, entries[i - 1].com);
        }
        const std::string name = "COM" + std::to_string(entries[i].com);
        EXPECT_EQ(entries[i].label, name);
        EXPECT_EQ(entries[i].path, "\\\\.\\" + name);
        seen += name == pair.host || name == pair.device;
    }
    const bool listable = ComNumber(pair.host) <= 31 && ComNumber(pair.device) <= 31;
    EXPECT_EQ(seen, listable ? 2 : 0);

    // The caller's room bounds the list.
    if (count > 1) {
        dev_serial_entry one[2] = {};
        EXPECT_EQ(dev_scan_serial_ports(one, 1), 1);
        EXPECT_EQ(one[0].com, entries[0].com);
        EXPECT_EQ(one[1].com, 0);
    }
    EXPECT_EQ(dev_scan_serial_ports(entries, 0), 0);
    EXPECT_EQ(dev_scan_serial_ports(nullptr, 8), 0);
}

} // namespace
