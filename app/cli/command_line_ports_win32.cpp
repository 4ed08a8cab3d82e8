#include "app/cli/command_line.h"

std::string InterfaceHelp() {
    return "  COMn             the serial port COMn, n from 1 to 256, in any case,\n"
           "                   also as \\\\.\\COMn or COMn: (COM3, com12, \\\\.\\COM10)\n"
           "  HID              the USB HID device cable\n";
}
