/*
 * Returns the Windows wording of the interface help; each doubled backslash in the literals prints
 * as one, so users see \\.\COM10.
 */
#include "app/cli/command_line.h"

std::string InterfaceHelp() {
    return "  COMn             the serial port COMn, n from 1 to 256, in any case,\n"
           "                   also as \\\\.\\COMn or COMn: (COM3, com12, \\\\.\\COM10)\n"
           "  HID              the USB HID device cable (the first one found)\n"
           "  HID:PATH         the cable with that device path (see --list)\n"
           "  HID=SERIAL       the cable with that serial number\n";
}
