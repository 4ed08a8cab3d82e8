// Virtual hidraw devices in a temp folder that KYVA_HID_DIR points at; each
// is unplugged and the folder removed on every path out of a test. Skips
// only on a machine that cannot mount FUSE.
#pragma once

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/machine.h"
#include "tests/support/temp_dir.h"
#include "tools/vhid/vhid.h"

struct VhidDeleter {
    void operator()(vhid *device) const { vhid_stop(device); }
};
using VhidPtr = std::unique_ptr<vhid, VhidDeleter>;

class VhidTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
        ASSERT_FALSE(dir_.Path().empty());
        setenv("KYVA_HID_DIR", dir_.Path().c_str(), 1);
    }
    void TearDown() override {
        devices_.clear();
        unsetenv("KYVA_HID_DIR");
    }
    // Starts a device; the test fails when it cannot be mounted.
    vhid *add(const char *name, uint16_t vendor, uint16_t product,
              std::vector<uint8_t> descriptor = standard()) {
        const vhid_config config = {dir_.Path().c_str(), name, vendor, product, descriptor.data(),
                                    descriptor.size()};
        devices_.emplace_back(vhid_start(&config));
        EXPECT_NE(devices_.back(), nullptr) << "cannot mount " << name;
        return devices_.back().get();
    }
    static std::vector<uint8_t> standard() {
        std::vector<uint8_t> bytes(64);
        bytes.resize(vhid_standard_descriptor(bytes.data(), bytes.size()));
        return bytes;
    }
    static std::vector<uint8_t> descriptor(uint16_t in, uint16_t out, uint8_t id) {
        std::vector<uint8_t> bytes(64);
        bytes.resize(vhid_make_descriptor(bytes.data(), bytes.size(), in, out, id));
        return bytes;
    }
    std::string path(const char *name) const { return dir_.File(name); }
    void stop_all() { devices_.clear(); }

  private:
    TempDir dir_; // removed after the devices in it
    std::vector<VhidPtr> devices_;
};
