// Allocation of the records that cross between the owner and the worker:
// malloc'd and zeroed by the sender, freed with free() by the receiver.
#pragma once

#include <cstdlib>
#include <cstring>

template <typename Record> Record *worker_new_record() {
    void *memory = std::malloc(sizeof(Record));
    if (memory)
        std::memset(memory, 0, sizeof(Record));
    return static_cast<Record *>(memory);
}

// Frees the record a request message carries; types 2 and 7 carry none
// and a type outside 0..7 is not ours to free.
void worker_free_request(uint32_t type, uintptr_t param);
