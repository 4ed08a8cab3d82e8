#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/console/output_stream.h"

bool ReopenIfClosed(int fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return false;
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return true;
    if (null != fd) {
        dup2(null, fd); // without O_CLOEXEC: the stream stays the program's
        close(null);
    } else {
        fcntl(fd, F_SETFD, 0);
    }
    return true;
}
