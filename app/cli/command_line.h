// The program's command line: options, and the words that name the
// interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/dialog/named_interface.h"
#include "kyva_build_config.h"

// sysexits.h's numbers, as dfu-util and other tools of the field use them.
enum {
    EXIT_USAGE = 64,
    EXIT_DATA_ERROR = 65,
    EXIT_NO_INPUT = 66,
    EXIT_CANT_CREATE = 73,
    EXIT_IO_ERROR = 74
};

struct ProgramOptions {
    bool console = false; // the terminal front end
    bool json = false;    // the terminal front end, JSON lines
    bool quiet = false;   // the terminal front end, only the outcome and errors
    bool verbose = false; // the terminal front end, a line for every change
    bool list = false;
    // --doctor: check this machine for every interface, or the one named.
    bool doctor = false;
    bool help = false;
    bool version = false;
    // --wait: wait for the interface to appear; waitSeconds 0 waits until
    // it does or the user stops it.
    bool wait = false;
    int waitSeconds = 0;
    std::string imageFile; // empty: the built-in image
    std::string traceFile; // empty: no trace
    int32_t vendorId = KYVA_DEFAULT_USB_VID;
    // --parallel (-P): every interface named, updated at once; without it
    // at most one may be named. --all-or-nothing: start none unless every
    // one opened.
    bool parallel = false;
    bool allOrNothing = false;
    // --station: every interface named is a slot that updates each device
    // plugged into it, until stopped; HID there stands for every cable that
    // appears. --log FILE: one JSON line per attempt, appended.
    bool station = false;
    std::string logFile;
    // --retries N: a transfer that failed for a reason that may pass is
    // started again up to N times.
    int retries = 0;
    // --expect-sha256 HEX: the image to be sent must have this digest
    // (lower-case); empty: any.
    std::string expectSha256;
    // In the order named; the first is the interface of a single run.
    std::vector<NamedInterface> interfaces;
};

// 0 with the options filled, or EXIT_USAGE with a one-line message in
// *error. The short options -h -V -l -q -v -P and -i FILE (or -iFILE)
// stand for their long forms. Option values are never taken as interface
// words; any other word must name one interface (COMn, HID, HID:NODE,
// HID=SERIAL or a device path that fits the port settings), and only one
// may be named unless --parallel asks for two or more.
int ParseProgramOptions(int argc, const char *const *argv, ProgramOptions *options,
                        std::string *error);

// The --help text.
std::string UsageText();

// The --help lines on the interface words, naming this platform's ports.
std::string InterfaceHelp();

// The words joined by single spaces, program path first: the command line
// that the dialog keeps and traces.
std::string CommandLineText(int argc, const char *const *argv);

// Whether the words ask for JSON output, looked for without parsing them,
// so that a usage error can be reported as JSON too.
bool AsksForJson(int argc, const char *const *argv);
