// A recording stand-in for the communication controller: the dialog tests
// link it in place of the worker library and look at what was asked of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "worker/device_comm.h"

struct PostedRequest {
    uint32_t type;
    // to_th_binseq_lock
    uint8_t lock;
    uint8_t exit;
    int32_t idleLimit;
    // to_th_binseq_parse
    int32_t total;
    int32_t end;
    uint8_t eos;
    const uint8_t *data;
    uint16_t len;
};

struct FakeCommLog {
    int startResult = 1; // what Start gives
    // What the worker's open leaves in the port record.
    int32_t openError = 0;
    std::string openPath;
    // What the worker's reads and writes leave in it.
    int32_t ioSystemError = 0;
    bool running = false;
    int starts = 0;
    PlatOwner *owner = nullptr;
    int32_t useHid = -1;
    dev_serial_settings serial = {};
    dev_hid_settings hid = {};
    std::vector<int32_t> stops;        // Stop codes
    std::vector<int32_t> stopRequests; // RequestStop codes
    std::vector<int32_t> exitPosts;    // PostExit codes
    std::vector<PostedRequest> posts;
};

// The one controller log of the test program; tests reset it.
FakeCommLog &FakeComm();
