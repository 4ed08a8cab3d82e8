// The image a run sends, named by its size and SHA-256: what --expect-sha256
// checks and what the station's log records. One function computes it, over
// the very bytes the dialog sends.
#pragma once

#include <cstdint>
#include <string>

#include "app/image/resources.h"

struct SentImage {
    uint32_t size = 0;
    std::string sha256; // 64 lower-case hex digits; empty when there is no image
};

SentImage SentImageOf(const kyva_module *module);
