// What the device simulator is asked to do: where it serves, how it paces
// its answers and which faults it plays, with the command-line parser.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// How the simulator answers one request (by request index, 0 = the first
// request of a session; a session starts with each connection lock).
enum class SimAnswer {
    Ack,      // type 1, code 0 (the signature request carries the signature)
    Fail,     // type 1 with a failure code
    BadCheck, // an acknowledgement whose check byte is wrong
    BadType,  // an answer of type 3
    BadBrace, // a brace message with a bad check instead of the answer
    BraceAck, // a brace message with a good check instead of the answer
};

// Answers that do not match their request one to one.
enum class SimCopy {
    None,
    Duplicate, // the answer twice in a row
    Stale,     // the answer, and a copy of it before the next request's answer
    WrongSeq,  // the answer with the sequence byte of no request
};

struct SimRequestPlan {
    int refusals = 0;         // refuse this many times first (1..3)
    uint8_t refusal_type = 0; // 0 or 2
    SimAnswer answer = SimAnswer::Ack;
    int8_t code = 0; // for Fail
    SimCopy copy = SimCopy::None;
    int delay_ms = -1; // before this answer in place of --delay; -1: none
};

struct SimOptions {
    bool hid = false;
    std::string tty;                  // serve this tty instead of a new pseudo-terminal
    std::string hid_dir;              // HID: directory for the device file; empty: a new one
    std::string hid_name = "hidraw0"; // HID: the device file's name in it
    std::string hid_serial;           // HID: the cable's serial number; empty: none
    uint16_t vendor_id = 0x1209;
    uint16_t product_id = 3;
    std::string image_out; // file that receives the image
    std::vector<uint8_t> signature = {'K', 'Y', 'V', 'A', 'S', 'I', 'M', '1'};
    bool once = false;
    int delay_ms = 0;           // before each answer
    int32_t baud = 0;           // serial: pace answers at this rate (0: no pacing)
    int interval_ms = 1;        // HID: least time between two input reports
    bool echo_only = false;     // HID: echo every report, deliver no answer
    bool noise = false;         // garbage and dollar lines before each answer
    bool escape_noise = false;  // a lone 0x9B right before each answer
    bool brace_first = false;   // a good brace acknowledgement before each answer
    bool early_ack = false;     // HID: acknowledge a long request after its first report
    bool split_noise = false;   // an invalid escape and the answer's first byte, the rest later
    bool chatter = false;       // dollar lines without end while silent
    int silent_from = -1;       // no answer from this request index on
    int stall_writes_from = -1; // HID: host writes fail with EAGAIN from this request on
    int faulty_sessions = -1;   // the faults apply in this many sessions only; -1: in all
    std::map<int, SimRequestPlan> plans;

    // The plan for request `index`; Plain() when none was asked for.
    const SimRequestPlan &PlanFor(int index) const;
    // A request answered as a sound device answers it.
    static const SimRequestPlan &Plain();
};

enum { SIM_EXIT_OK = 0, SIM_EXIT_USAGE = 64, SIM_EXIT_FAILED = 1 };

// Parses the command line. Returns SIM_EXIT_OK with the options filled,
// SIM_EXIT_USAGE with a message in *error, -1 when --help was asked for or
// -2 for --version.
int SimParseArgs(int argc, const char *const *argv, SimOptions *options, std::string *error);

// The --help text.
const char *SimHelpText();
