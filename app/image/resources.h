// The executable's own resources: a tiny table of (type name, integer id)
// -> read-only bytes, standing in for the resources a Windows executable
// carries. The build fills the table of this program (the application
// image, type "BINARYSEGMENT", id 130); a caller may describe other bytes
// (a mapped image file, a test image) as a module of its own.
#pragma once

#include <cstdint>

#include "app/image/resource_ids.h"

#define KYVA_RT_BINARYSEGMENT "BINARYSEGMENT"

struct kyva_resource {
    const char *type;
    int id;
    const uint8_t *data; // valid until the program ends
    uint32_t size;
};

struct kyva_module {
    const kyva_resource *resources;
    int count;
};

// The resources built into this executable.
const kyva_module *kyva_own_module();
// The entry with this type name and id, or null (also for a null module or
// type). Bytes are never copied.
const kyva_resource *kyva_find_resource(const kyva_module *module, const char *type, int id);
