/*
 * Returns the Linux help lines on interface words as one string; adjacent literals join without
 * separators, hence each \n.
 */
#include "app/command_line.h"

std::string InterfaceHelp() {
    return "  COMn             the serial port COMn (/dev/ttyS<n-1>), n from 1 to 256,\n"
           "                   e.g. COM1\n"
           "  HID              the USB HID device cable\n"
           "  /dev/ttyUSB0     a serial device named by its path (a word with a\n"
           "                   '/', at most 79 bytes)\n";
}
