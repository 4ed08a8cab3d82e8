/*
 * Creates the pipe with the POSIX call, true on success.
 */
#include "trace_tap.h"

#include <unistd.h>

bool TraceTap::OpenPipe(int fds[2]) {
    return pipe(fds) == 0;
}
