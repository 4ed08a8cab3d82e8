/*
 * Reads sizes and the colour wish from the environment; an unset, non-numeric, zero or negative
 * size gives the fallback.
 */
#include "app/console/terminal.h"

#include <cstdlib>

int SizeFromEnvironment(const char *name, int fallback) {
    const char *text = getenv(name);
    const int value = text ? atoi(text) : 0;
    return value > 0 ? value : fallback;
}

bool WantsColour(int fd) {
    const char *noColour = getenv("NO_COLOR");
    return CanRedraw(fd) && !(noColour && *noColour);
}
