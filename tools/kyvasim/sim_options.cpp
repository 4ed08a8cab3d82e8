/*
 * Turns the simulator's command line into a SimOptions. SimParseArgs walks the arguments once,
 * left to right: switches are set through a table of member pointers, numbers and lists go through
 * helpers that check form and range, and faults tied to one request are gathered in the plans map
 * under the request's index. Rules that span several options are checked after the walk, so they
 * do not depend on the order of the options. PlanFor later looks a plan up by index and falls back
 * to one shared default, so the map needs entries just for requests that an option named.
 */
#include "tools/kyvasim/sim_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// One string, joined by the compiler from adjacent literals. It repeats names, ranges and defaults
// that are kept elsewhere, such as COUNT 1-3 in parse_refuse, the 64 bytes in parse_hex and the
// initial values in SimOptions; a change to one of those has to be made here by hand.
const char kHelp[] = "Usage: kyvasim [OPTIONS]\n"
                     "Plays a KYVA device on a serial line or a virtual USB HID device, so that\n"
                     "kyvaprog can run an update without hardware.\n"
                     "\n"
                     "Serial (default): creates a pseudo-terminal and prints \"serial PATH\";\n"
                     "open PATH with kyvaprog. HID: serves a virtual hidraw node and prints\n"
                     "\"hid DIR\"; run kyvaprog with KYVA_HID_DIR=DIR.\n"
                     "\n"
                     "Options:\n"
                     "Interface:\n"
                     "  --tty PATH          serve this tty instead of a new pseudo-terminal\n"
                     "  --hid               serve a virtual HID device instead of a serial line\n"
                     "  --hid-dir DIR       HID: put the device file in DIR, made when missing\n"
                     "                      (default: a new directory under $TMPDIR or /tmp)\n"
                     "  --hid-name NAME     HID: the device file's name (default hidraw0)\n"
                     "  --serial TEXT       HID: the cable's USB serial number (default none)\n"
                     "  --vid ID            HID: USB vendor ID (default 0x1209)\n"
                     "  --pid ID            HID: USB product ID (default 3)\n"
                     "\n"
                     "Behaviour:\n"
                     "  --image-out FILE    write the received image to FILE (when the unlock\n"
                     "                      arrives and on exit)\n"
                     "  --signature HEX     application signature to report (default the bytes\n"
                     "                      of \"KYVASIM1\"), up to 64 bytes\n"
                     "  --once              end after answering the connection unlock\n"
                     "  --delay MS          wait MS milliseconds before each answer\n"
                     "  --delay-at N:MS     wait MS milliseconds before the answers to request N\n"
                     "  --baud RATE         serial: hold each answer back until the request and\n"
                     "                      the answer would have crossed a line at RATE baud\n"
                     "                      (10 bits per byte); with --tty also the line speed\n"
                     "                      (default 115200)\n"
                     "  --interval MS       HID: least time between input reports (default 1)\n"
                     "\n"
                     "Faults (N is a request index; 0 is the first request after a connection\n"
                     "lock, a resent request keeps its index):\n"
                     "  --refuse N[:COUNT[:TYPE]]  refuse request N COUNT times (1-3, default 1)\n"
                     "                      with answer type TYPE (0 or 2, default 0)\n"
                     "  --fail N:CODE       answer request N with failure code CODE (-128..127)\n"
                     "  --faulty-sessions N the faults only in the first N sessions (connection\n"
                     "                      locks); the later ones are answered as by a sound\n"
                     "                      device\n"
                     "  --bad-check N       answer request N with a wrong check byte\n"
                     "  --bad-type N        answer request N with answer type 3\n"
                     "  --bad-brace N       send a brace message with a bad check instead\n"
                     "  --brace-ack N       send a brace message with a good check instead\n"
                     "  --silent-from N     answer nothing from request N on\n"
                     "  --duplicate N       send the answer to request N twice\n"
                     "  --stale N           send a copy of the answer to request N again\n"
                     "                      before the answer to the next request\n"
                     "  --wrong-seq N       answer request N with the sequence byte of no\n"
                     "                      request\n"
                     "  --noise             send garbage and a dollar line before each answer\n"
                     "  --escape-noise      send a byte and a lone 0x9B right before each answer\n"
                     "  --echo-only         HID: echo every report, never deliver an answer\n"
                     "  --brace-first       send a good brace acknowledgement before each answer\n"
                     "  --stall-writes N    HID: from request N on every host write fails with\n"
                     "                      EAGAIN while the node still polls writable\n"
                     "  --early-ack         HID: acknowledge a long request after its first\n"
                     "                      report, and answer it again when it is whole\n"
                     "  --split-noise       send an invalid escape and the first byte of each\n"
                     "                      answer, the rest 20 ms later\n"
                     "  --chatter           while silent (see --silent-from; without it from the\n"
                     "                      first request) send a dollar line every few\n"
                     "                      milliseconds, over HID in every report\n"
                     "\n"
                     "  --help              show this text\n"
                     "  --version           print the version and exit\n"
                     "\n"
                     "Ends on SIGINT or SIGTERM. Exit status 0, 1 when serving failed, 64 for\n"
                     "bad arguments.\n";

// Accepts the text only when all of it is one number from min to max, both included. *out is
// written only on success, so a default set by the caller survives a refusal. Base 0 lets the
// prefix choose the base: "0x1209" gives 4617, "010" gives 8, and "08" is refused because 8 is no
// octal digit.
bool parse_long(const char *text, long min, long max, long *out) {
    if (!text || !*text) {
        return false;
    }
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    char *end = nullptr;
    const long value = strtol(text, &end, 0);
    // The test of end refuses trailing text, as in "12ms", and text without digits, where strtol
    // leaves end at the start. An empty string would pass that test as 0, which is why it is
    // turned away earlier.
    if (errno != 0 || *end != '\0' || value < min || value > max) {
        return false;
    }
    *out = value;
    return true;
}

// Reads two hex digits per byte, without prefix or separators: "4B59" gives 0x4B, 0x59, while
// "4B5" is refused for its odd length.
bool parse_hex(const char *text, std::vector<uint8_t> *out) {
    const size_t n = strlen(text);
    if (n % 2 != 0 || n / 2 > 64) {
        return false;
    }
    // The vector arrives holding the default signature, so it is emptied to be replaced, not
    // appended to. A bad digit further on leaves in it the bytes read up to there.
    out->clear();
    for (size_t i = 0; i < n; i += 2) {
        char pair[3] = {text[i], text[i + 1], '\0'};
        // Both characters are tested because strtol alone would also take a pair such as "-1" or "
        // F". The cast is needed because isxdigit is undefined for negative values, which a plain
        // char may hold.
        if (!isxdigit(static_cast<unsigned char>(pair[0])) ||
            !isxdigit(static_cast<unsigned char>(pair[1]))) {
            return false;
        }
        out->push_back(static_cast<uint8_t>(strtol(pair, nullptr, 16)));
    }
    return true;
}

// Splits "a:b:c" into at most `max` parts.
std::vector<std::string> split(const char *text, size_t max) {
    std::vector<std::string> parts;
    std::string current;
    for (const char *p = text; *p; p++) {
        // Once max - 1 parts are stored, further colons stay in the last part. With max 2, "3:4:5"
        // gives "3" and "4:5", and parse_long then stops at the colon and refuses it, so callers
        // need no test for surplus parts.
        if (*p == ':' && parts.size() + 1 < max) {
            parts.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    // Pushed even when empty, so there is at least one part and callers may read parts[0]
    // unchecked.
    parts.push_back(current);
    return parts;
}

// Highest request index an option may name; it fits an int, so the casts to the map's key type
// lose nothing.
constexpr long kMaxIndex = 1000000;

// Must agree with the chain in SimParseArgs. A name missing here is reported as unknown even if
// the chain handles it; a name listed here without a branch there would be accepted and its value
// dropped silently.
bool TakesValue(const std::string &name) {
    static const char *const names[] = {
        "--tty",       "--hid-dir",   "--image-out",       "--vid",         "--pid",
        "--delay",     "--baud",      "--interval",        "--silent-from", "--refuse",
        "--fail",      "--bad-check", "--bad-type",        "--bad-brace",   "--brace-ack",
        "--signature", "--duplicate", "--stale",           "--wrong-seq",   "--stall-writes",
        "--hid-name",  "--serial",    "--faulty-sessions", "--delay-at"};
    for (const char *known : names) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

// The option that is a plain switch, or null.
bool *Flag(const std::string &name, SimOptions *options) {
    // Member pointers do not belong to a particular object, so one static table serves every
    // SimOptions. A new switch needs just a bool field and a row here, with no branch in
    // SimParseArgs.
    static const struct {
        const char *name;
        bool SimOptions::*field;
    } flags[] = {
        {"--hid", &SimOptions::hid},
        {"--once", &SimOptions::once},
        {"--noise", &SimOptions::noise},
        {"--escape-noise", &SimOptions::escape_noise},
        {"--echo-only", &SimOptions::echo_only},
        {"--brace-first", &SimOptions::brace_first},
        {"--early-ack", &SimOptions::early_ack},
        {"--split-noise", &SimOptions::split_noise},
        {"--chatter", &SimOptions::chatter},
    };
    for (const auto &flag : flags) {
        if (name == flag.name) {
            return &(options->*flag.field);
        }
    }
    return nullptr;
}

// Reads N[:COUNT[:TYPE]], where omitted parts keep count 1 and type 0: "4" refuses request 4 once
// with type 0, "4:2:2" refuses it twice with type 2. Type 1 lies inside the checked range but
// marks a regular answer, so it is excluded separately.
bool parse_refuse(const char *text, SimOptions *options) {
    const std::vector<std::string> parts = split(text, 3);
    long index = 0;
    long count = 1;
    long type = 0;
    if (!parse_long(parts[0].c_str(), 0, kMaxIndex, &index) ||
        (parts.size() > 1 && !parse_long(parts[1].c_str(), 1, 3, &count)) ||
        (parts.size() > 2 && (!parse_long(parts[2].c_str(), 0, 2, &type) || type == 1))) {
        return false;
    }
    // Indexing creates the entry when it is absent, so this comes after every check; a refused
    // argument adds no plan.
    SimRequestPlan &plan = options->plans[static_cast<int>(index)];
    plan.refusals = static_cast<int>(count);
    plan.refusal_type = static_cast<uint8_t>(type);
    return true;
}

// Both parts are required. Code 0 is refused because type 1 with code 0 is an acknowledgement.
// "5:-3" makes request 5 answer with Fail and code -3.
bool parse_fail(const char *text, SimOptions *options) {
    const std::vector<std::string> parts = split(text, 2);
    long index = 0;
    long code = 0;
    if (parts.size() != 2 || !parse_long(parts[0].c_str(), 0, kMaxIndex, &index) ||
        !parse_long(parts[1].c_str(), -128, 127, &code) || code == 0) {
        return false;
    }
    SimRequestPlan &plan = options->plans[static_cast<int>(index)];
    plan.answer = SimAnswer::Fail;
    plan.code = static_cast<int8_t>(code);
    return true;
}

// Zero is a real setting here: "2:0" lets request 2 go without the general --delay, whereas the
// field's default of -1 leaves that delay in force.
bool parse_delay_at(const char *text, SimOptions *options) {
    const std::vector<std::string> parts = split(text, 2);
    long index = 0;
    long delay = 0;
    if (parts.size() != 2 || !parse_long(parts[0].c_str(), 0, kMaxIndex, &index) ||
        !parse_long(parts[1].c_str(), 0, 3600000, &delay)) {
        return false;
    }
    options->plans[static_cast<int>(index)].delay_ms = static_cast<int>(delay);
    return true;
}

// "N": sets one field of request N's plan.
template <typename T>
bool parse_plan(const char *text, T SimRequestPlan::*field, T value, SimOptions *options) {
    long index = 0;
    if (!parse_long(text, 0, kMaxIndex, &index)) {
        return false;
    }
    // Only the chosen field changes. "--bad-check 4 --duplicate 4" leaves one plan with both
    // faults, while "--bad-check 4 --bad-type 4" writes the same field twice and the later option
    // wins.
    options->plans[static_cast<int>(index)].*field = value;
    return true;
}

} // namespace

const SimRequestPlan &SimOptions::PlanFor(int index) const {
    // find is used because operator[] would insert an entry and cannot be called on a const map.
    const auto it = plans.find(index);
    return it == plans.end() ? Plain() : it->second;
}

const SimRequestPlan &SimOptions::Plain() {
    // Built once, on first use, and kept until the program ends, so the reference outlives any
    // SimOptions.
    static const SimRequestPlan plain;
    return plain;
}

const char *SimHelpText() {
    return kHelp;
}

// Stops at the first argument that settles the result: --help wins over mistakes after it, but not
// over those before it. On any result other than SIM_EXIT_OK the options may be partly changed.
int SimParseArgs(int argc, const char *const *argv, SimOptions *options, std::string *error) {
    for (int i = 1; i < argc; i++) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            return -1;
        }
        if (name == "--version") {
            return -2;
        }
        bool ok = true;
        bool has_value = true;
        // The next argument is taken whatever it looks like, so a value may begin with a dash. It
        // is null at the end of the line, which matters only to options that need one.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        long number = 0;
        if (bool *flag = Flag(name, options)) {
            *flag = true;
            has_value = false;
        } else if (!TakesValue(name)) {
            *error = name + ": unknown argument";
            return SIM_EXIT_USAGE;
        } else if (!value) {
            *error = name + " needs a value";
            return SIM_EXIT_USAGE;
        } else if (name == "--tty") {
            options->tty = value;
        } else if (name == "--hid-dir") {
            options->hid_dir = value;
        } else if (name == "--serial") {
            options->hid_serial = value;
        } else if (name == "--hid-name") {
            // One file name: several cables sit side by side in one folder.
            ok = *value && !strchr(value, '/');
            options->hid_name = value;
        } else if (name == "--image-out") {
            options->image_out = value;
        } else if (name == "--vid" || name == "--pid") {
            // The limit makes the cast to 16 bits exact. After a refusal number is still 0 and
            // gets stored, but the call then ends with a usage error; the numeric branches below
            // work the same way.
            ok = parse_long(value, 0, 0xFFFF, &number);
            (name == "--vid" ? options->vendor_id : options->product_id) =
                static_cast<uint16_t>(number);
        } else if (name == "--signature") {
            ok = parse_hex(value, &options->signature);
        } else if (name == "--faulty-sessions") {
            ok = parse_long(value, 0, 1000000, &number);
            options->faulty_sessions = static_cast<int>(number);
        } else if (name == "--delay") {
            ok = parse_long(value, 0, 3600000, &number);
            options->delay_ms = static_cast<int>(number);
        } else if (name == "--baud") {
            // The lower limit also keeps 0 out, which in this field means no pacing.
            ok = parse_long(value, 50, 4000000, &number);
            options->baud = static_cast<int32_t>(number);
        } else if (name == "--interval") {
            ok = parse_long(value, 0, 1000, &number);
            options->interval_ms = static_cast<int>(number);
        } else if (name == "--silent-from") {
            ok = parse_long(value, 0, kMaxIndex, &number);
            options->silent_from = static_cast<int>(number);
        } else if (name == "--stall-writes") {
            ok = parse_long(value, 0, kMaxIndex, &number);
            options->stall_writes_from = static_cast<int>(number);
        } else if (name == "--refuse") {
            ok = parse_refuse(value, options);
        } else if (name == "--fail") {
            ok = parse_fail(value, options);
        } else if (name == "--delay-at") {
            ok = parse_delay_at(value, options);
        } else if (name == "--bad-check") {
            ok = parse_plan(value, &SimRequestPlan::answer, SimAnswer::BadCheck, options);
        } else if (name == "--bad-type") {
            ok = parse_plan(value, &SimRequestPlan::answer, SimAnswer::BadType, options);
        } else if (name == "--bad-brace") {
            ok = parse_plan(value, &SimRequestPlan::answer, SimAnswer::BadBrace, options);
        } else if (name == "--brace-ack") {
            ok = parse_plan(value, &SimRequestPlan::answer, SimAnswer::BraceAck, options);
        } else if (name == "--duplicate") {
            ok = parse_plan(value, &SimRequestPlan::copy, SimCopy::Duplicate, options);
        } else if (name == "--stale") {
            ok = parse_plan(value, &SimRequestPlan::copy, SimCopy::Stale, options);
        } else if (name == "--wrong-seq") {
            ok = parse_plan(value, &SimRequestPlan::copy, SimCopy::WrongSeq, options);
        }
        // A refusal can come only from a branch that had a value, so value is not null when it is
        // joined to the message.
        if (!ok) {
            *error = name + ": bad value '" + value + "'";
            return SIM_EXIT_USAGE;
        }
        if (has_value) {
            i++;
        }
    }
    // Checked after the walk so that "--echo-only --hid" is as good as the reverse. The index is
    // compared with 0 because -1 means not given and request 0 is a valid choice.
    if ((options->echo_only || options->early_ack || options->stall_writes_from >= 0) &&
        !options->hid) {
        *error = std::string(options->echo_only   ? "--echo-only"
                             : options->early_ack ? "--early-ack"
                                                  : "--stall-writes") +
                 " needs --hid";
        return SIM_EXIT_USAGE;
    }
    if (!options->tty.empty() && options->hid) {
        *error = "--tty and --hid exclude each other";
        return SIM_EXIT_USAGE;
    }
    return SIM_EXIT_OK;
}
