#include "app/console/terminal.h"

#include <cstdlib>

bool WantsColour(int fd) {
    const char *noColour = getenv("NO_COLOR");
    return CanRedraw(fd) && !(noColour && *noColour);
}
