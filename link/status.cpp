// The status record of one request: a fixed text buffer that the encoder
// starts and the answer handler completes.
#include "link/link.h"

#include <cstdarg>
#include <cstdio>

bool link_status_reset(link_status *status) {
    if (!status) {
        return false;
    }
    status->text[0] = '\0';
    status->length = 0;
    status->code = 0;
    status->percent = 0;
    return true;
}

void link_status_append(link_status *status, const char *format, ...) {
    if (!status || !format || status->length >= LINK_STATUS_TEXT_SIZE) {
        return;
    }
    char *at = status->text + status->length;
    size_t room = LINK_STATUS_TEXT_SIZE - status->length;
    va_list args;
    va_start(args, format);
    int wanted = vsnprintf(at, room, format, args);
    va_end(args);
    if (wanted < 0) {
        *at = '\0';
        return;
    }
    // vsnprintf reports the untruncated length; count only what landed.
    size_t written = static_cast<size_t>(wanted) < room ? static_cast<size_t>(wanted) : room - 1;
    status->length = static_cast<uint16_t>(status->length + written);
}
