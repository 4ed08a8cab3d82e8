#include "app/console/output_stream.h"

// A window program has no standard streams to begin with, and the C
// runtime never hands their descriptors to another file.
bool ReopenIfClosed(int) {
    return false;
}
