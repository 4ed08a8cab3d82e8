// Port names as users type them, one reading for the command line, the
// dialog and both platforms' opens.
#include <cctype>
#include <cstring>

#include "device/device.h"

int32_t dev_serial_com_number(const char *name) {
    if (!name)
        return 0;
    // The Win32 device namespace prefix, the only form that reaches COM10
    // and up through CreateFile; people copy it from Device Manager.
    if (strncmp(name, "\\\\.\\", 4) == 0)
        name += 4;
    if (toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        toupper(static_cast<unsigned char>(name[2])) != 'M')
        return 0;
    const char *digits = name + 3;
    // No leading zero: COM05 is a typing slip, not COM5.
    if (*digits < '1' || *digits > '9')
        return 0;
    int32_t n = 0;
    const char *p = digits;
    for (; isdigit(static_cast<unsigned char>(*p)) && p - digits < 4; ++p)
        n = n * 10 + (*p - '0');
    // "COM3:" is the DOS device form.
    if (*p == ':')
        ++p;
    return *p == '\0' && n <= dev_serial_com_limit() ? n : 0;
}
