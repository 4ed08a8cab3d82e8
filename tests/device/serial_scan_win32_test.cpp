// The serial-port list on Windows: every port the system has, whatever its
// number, in order, each once; a port only the SERIALCOMM key knows too.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <windows.h>

#include "device/device.h"
#include "tests/com_pair/com_pair_win32.h"

namespace {

const char kSerialComm[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
const char kTestDevice[] = "\\Device\\KyvaScanTest";

// A port that a driver has announced in SERIALCOMM, for the test's length.
class AnnouncedPort {
  public:
    explicit AnnouncedPort(const char *name) {
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        made_ = RegSetValueExA(key, kTestDevice, 0, REG_SZ, reinterpret_cast<const BYTE *>(name),
                               DWORD(strlen(name) + 1)) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~AnnouncedPort() {
        HKEY key;
        if (made_ && RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_SET_VALUE, &key) ==
                         ERROR_SUCCESS) {
            RegDeleteValueA(key, kTestDevice);
            RegCloseKey(key);
        }
    }
    bool Made() const { return made_; }

  private:
    bool made_ = false;
};

TEST(SerialScanWin32, ListsEveryPresentPortInOrder) {
    ComPairNames pair;
    if (!ComPairFromEnvironment(&pair))
        GTEST_SKIP() << "KYVA_TEST_SERIAL_PAIR names no COM pair";
    AnnouncedPort high("COM200");
    if (!high.Made())
        GTEST_SKIP() << "SERIALCOMM cannot be written here (not an administrator)";
    dev_serial_entry entries[DEV_SERIAL_LAST_COM] = {};
    const int count = dev_scan_serial_ports(entries, DEV_SERIAL_LAST_COM);
    int seen = 0;
    bool sawHigh = false;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(entries[i].label);
        EXPECT_GE(entries[i].com, 1);
        EXPECT_LE(entries[i].com, DEV_SERIAL_LAST_COM);
        if (i > 0) {
            EXPECT_GT(entries[i].com, entries[i - 1].com);
        }
        const std::string name = "COM" + std::to_string(entries[i].com);
        // The system's own name for the port, or else its COM name.
        EXPECT_NE(std::string(entries[i].label).find(name), std::string::npos);
        EXPECT_EQ(entries[i].path, "\\\\.\\" + name);
        seen += name == pair.host || name == pair.device;
        sawHigh |= entries[i].com == 200;
    }
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(sawHigh);

    // The caller's room bounds the list.
    ASSERT_GT(count, 1);
    dev_serial_entry one[2] = {};
    EXPECT_EQ(dev_scan_serial_ports(one, 1), 1);
    EXPECT_EQ(one[0].com, entries[0].com);
    EXPECT_EQ(one[1].com, 0);
    EXPECT_EQ(dev_scan_serial_ports(entries, 0), 0);
    EXPECT_EQ(dev_scan_serial_ports(nullptr, 8), 0);
}

} // namespace
