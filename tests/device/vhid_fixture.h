// Virtual hidraw devices in a temp folder that KYVA_HID_DIR points at; each
// is unplugged and the folder removed on every path out of a test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/vhid/vhid.h"

struct VhidDeleter {
    void operator()(vhid *device) const { vhid_stop(device); }
};
using VhidPtr = std::unique_ptr<vhid, VhidDeleter>;

class VhidTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/fuse here";
        char pattern[] = "/tmp/kyva-hid-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("KYVA_HID_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        devices_.clear();
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
        unsetenv("KYVA_HID_DIR");
    }
    // Starts a device; the test fails when it cannot be mounted.
    vhid *add(const char *name, uint16_t vendor, uint16_t product,
              std::vector<uint8_t> descriptor = standard()) {
        const vhid_config config = {dir_.c_str(),     name, vendor, product, descriptor.data(),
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
    std::string path(const char *name) const { return dir_ + "/" + name; }
    void stop_all() { devices_.clear(); }

  private:
    std::string dir_;
    std::vector<VhidPtr> devices_;
};
