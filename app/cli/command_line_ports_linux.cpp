/*
 * Returns the Linux wording of the interface help as one string, in which every line starts with a
 * two-space indent and the last one ends with a newline.
 */
#include "app/cli/command_line.h"

std::string InterfaceHelp() {
    return "  COMn             the serial port COMn (/dev/ttyS<n-1>), n from 1 to 99\n"
           "                   without a leading zero, e.g. COM1\n"
           "  HID              the USB HID device cable (the first one found)\n"
           "  HID:/dev/hidraw3 the cable at that hidraw node\n"
           "  HID=SERIAL       the cable with that serial number (see --list)\n"
           "  /dev/ttyUSB0     a serial device named by its path (a word with a\n"
           "                   '/'); a long link such as /dev/serial/by-id/...\n"
           "                   is followed to its device\n";
}
