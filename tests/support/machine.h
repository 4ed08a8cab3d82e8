// What this machine can run, probed once per test program and shared by
// every test: a test skips only when the machine lacks what it needs, never
// because the product failed to start. With KYVA_REQUIRE_ALL=1 (set by CI)
// a skip is a failure, so that a broken probe cannot hide a suite.
#pragma once

#include <gtest/gtest.h>

#include <string>

enum class MachinePart {
    Fuse,    // a FUSE mount this user may make: the virtual HID device
    Display, // Xvfb, for a private X server
    Wine,    // wine, for the Windows program
    Root,    // root, to run a program as an ordinary user
};

// Empty when the machine has the part, else what it lacks, in words.
std::string MachineLacks(MachinePart part);

// True when KYVA_REQUIRE_ALL=1: nothing may skip.
bool MachineMustRunAll();

// Skips the test with `reason`, or fails it when nothing may skip.
#define KYVA_SKIP(reason)                                                                          \
    do {                                                                                           \
        if (MachineMustRunAll())                                                                   \
            FAIL() << (reason) << " (KYVA_REQUIRE_ALL=1: nothing may skip)";                       \
        GTEST_SKIP() << (reason);                                                                  \
    } while (0)

#define SKIP_UNLESS_MACHINE_HAS(part)                                                              \
    do {                                                                                           \
        const std::string kyva_lacks_ = MachineLacks(part);                                        \
        if (!kyva_lacks_.empty())                                                                  \
            KYVA_SKIP(kyva_lacks_);                                                                \
    } while (0)
