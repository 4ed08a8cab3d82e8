/*
 * Creates a 4096-byte pipe in binary mode, true on success.
 */
#include "trace_tap.h"

#include <fcntl.h>
#include <io.h>

bool TraceTap::OpenPipe(int fds[2]) {
    return _pipe(fds, 4096, _O_BINARY) == 0;
}
