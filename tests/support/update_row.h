// One row type and one runner for whole automatic updates of kyvaprog in
// the terminal against the kyvasim program: natively (over a pseudo-
// terminal or the virtual HID device) and as kyvaprog.exe under Wine (over
// a COM port that is the simulator's pseudo-terminal). Each table of rows
// is a GoogleTest parameter list; RunUpdateRow runs one row and checks it.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

enum class Link {
    Serial, // the simulator on a pseudo-terminal
    Hid,    // the simulator as the virtual HID cable
    None,   // no simulator: the row's args name the interface
};

// What happens mid-transfer: once the first chunk's answer shows ("Sending
// 200 of"), as the program hands the third chunk over.
enum class Action {
    None,
    Interrupt,     // Ctrl-C
    Terminate,     // SIGTERM
    HangUp,        // SIGHUP: the terminal was closed
    CloseOutput,   // `kyvaprog ... | head -c 300` from the start: the reader leaves
                   // early; the row's args name a trace file "{dir}/trace.txt"
    UnplugDevice,  // the simulator goes away
    SecondProgram, // another kyvaprog on the same interface, which must be refused
    RewriteImage,  // the --image file gets other bytes of the same size, in place
    TruncateImage, // the --image file is cut to a few bytes
    KillAndRerun,  // SIGKILL, then a second run on the same device, which must complete
};

enum class Received {
    Whole,   // byte-identical: no chunk lost or doubled
    Prefix,  // a failed run: what arrived is the image's start, intact
    Nothing, // the device was never reached
    Any,     // the device said "accepted", then "failed" for the same chunk and
             // took the next one meanwhile: only the exit status can tell
};

enum class Image {
    Small,   // 1001 bytes through --image: six chunks, the escape byte inside
    BuiltIn, // the image built into the program
    Fifo,    // --image names a FIFO that nobody writes
};

// Generous bounds on a whole run, several times what it takes.
constexpr int kRunMs = 15000;
// A silent device ends the run after the idle limit of 3 s.
constexpr int kIdleBoundMs = 3000 + 5000;

struct UpdateRow {
    const char *name;
    Link link;
    std::vector<std::string> simArgs; // faults and pacing of the simulator
    std::vector<std::string> args;    // options, and with Link::None the interface;
                                      // "{dir}" stands for the run's own directory
    Action action;
    int exitStatus;
    // The output holds each, in this order.
    std::vector<std::string> texts;
    // The three status lines shown last, a line's alternatives separated by
    // '|', an alternative ending in '*' matching any line it begins; read from
    // the --json lines, which the runner asks for when this is not empty.
    std::vector<std::string> lastStatus;
    Received received;
    Image image = Image::Small;
    int maxRunMs = kRunMs;
};

// Test names and failure messages show the row by its name.
inline void PrintTo(const UpdateRow &row, std::ostream *out) {
    *out << row.name;
}

// The program under test and how it reaches the simulator.
struct ProgramUnderTest {
    std::vector<std::string> command;       // the program, or a wrapper and its arguments
    std::map<std::string, std::string> env; // for every run
    std::string builtInImage;               // a file holding the image built into it
    // The interface word for the simulator's pseudo-terminal.
    std::function<std::string(const std::string &pty)> serialPort;
    // A file of this machine as the program names it.
    std::function<std::string(const std::string &path)> hostPath;
};

// kyvaprog of this build.
ProgramUnderTest NativeProgram();

// Runs the row against the program and checks what the row says.
void RunUpdateRow(const UpdateRow &row, const ProgramUnderTest &program);

// The first of texts that output does not hold after the ones before it;
// empty when it holds them all, in this order.
std::string FirstMissingInOrder(const std::string &output, const std::vector<std::string> &texts);

// JSON lines without their "t" (the time, which differs from run to run).
std::string WithoutTime(const std::string &output);

// GoogleTest's name for a row.
struct RowName {
    template <class Info> std::string operator()(const Info &info) const { return info.param.name; }
};
