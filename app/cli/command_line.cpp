/*
 * Reads the command line into a ProgramOptions, or refuses it with EXIT_USAGE and one message in
 * *error. ParseProgramOptions walks the words once: interface words go to AcceptInterfaceWord,
 * short options are turned into their long names, and values are checked by the small Parse
 * functions. Rules about combinations wait until every word is read, so the order of the options
 * does not matter to them; CheckInterfaces holds most of these. The first problem met ends the
 * work. CommandLineText and AsksForJson read the raw words without the parser.
 */
#include "app/cli/command_line.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cli/device_path.h"
#include "device/device.h"

namespace {

// Accepts 0 to 0xFFFF and writes *out only on success.
bool ParseVendorId(const std::string &text, int32_t *out) {
    // strtoul takes a sign and wraps a negative number round without setting errno, so a leading
    // sign is refused before it is called.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char *end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose the base: "0x1209" is 4617, while "1209" is read as decimal
    // and gives 0x04b9. A leading 0 means octal.
    unsigned long value = strtoul(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value > 0xFFFF)
        return false;
    *out = int32_t(value);
    return true;
}

bool ParseSeconds(const std::string &text, int *out) {
    // The first character must be a digit, because strtoul would also skip spaces and take a sign.
    if (text.empty() || !isdigit((unsigned char)text[0]))
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long value = strtoul(text.c_str(), &end, 10);
    // The limits are one second and one day (86400 seconds), so the value fits an int. Zero is
    // refused, and `*end` catches trailing text such as "5s".
    if (errno != 0 || *end != '\0' || value < 1 || value > 86400)
        return false;
    *out = int(value);
    return true;
}

bool ParseRetries(const std::string &text, int *out) {
    // Three characters cannot overflow an unsigned long, so errno is not needed here. The length
    // counts leading zeros: "007" is 7, but "0100" is refused.
    if (text.empty() || text.size() > 3 || !isdigit((unsigned char)text[0]))
        return false;
    char *end = nullptr;
    const unsigned long value = strtoul(text.c_str(), &end, 10);
    if (*end != '\0' || value > 100)
        return false;
    *out = int(value);
    return true;
}

// 64 hex digits, taken in either case; *out in lower case.
bool ParseSha256(const std::string &text, std::string *out) {
    if (text.size() != 64)
        return false;
    // Collected in a local string, so a bad character half way leaves *out as it was.
    std::string lower;
    for (char c : text) {
        if (!isxdigit((unsigned char)c))
            return false;
        lower += char(tolower((unsigned char)c));
    }
    *out = lower;
    return true;
}

// The long option that a short one stands for; empty for none.
std::string LongName(char letter) {
    // Case matters: 'v' is --verbose and 'V' is --version. A letter added here also needs its long
    // name handled in ParseProgramOptions, which sees only the long form.
    switch (letter) {
    case 'h':
        return "--help";
    case 'V':
        return "--version";
    case 'l':
        return "--list";
    case 'q':
        return "--quiet";
    case 'v':
        return "--verbose";
    case 'i':
        return "--image";
    case 'P':
        return "--parallel";
    default:
        return "";
    }
}

// What a word that names no interface was probably meant to be, when that
// is plain: a case slip, stray spaces, a leading zero, or COMn with
// something stuck to it.
std::string Suggestion(const std::string &word) {
    // Spaces are dropped and letters raised first, so "hid" and " com 3" are compared as "HID" and
    // "COM3".
    std::string upper;
    for (char c : word) {
        if (!isspace((unsigned char)c))
            upper += char(toupper((unsigned char)c));
    }
    if (upper == "HID")
        return "did you mean HID?";
    const size_t com = upper.find("COM");
    // The length test stands before the digit test so that upper[com + 3] is read only when it
    // exists. A bare "COM" gets no suggestion.
    if (com == std::string::npos || com + 3 >= upper.size() ||
        !isdigit((unsigned char)upper[com + 3]))
        return "";
    size_t end = com + 3;
    unsigned long number = 0;
    while (end < upper.size() && isdigit((unsigned char)upper[end])) {
        // The number stops growing once it reaches 1000, so a long run of digits cannot overflow:
        // "COM123456" stays at 1234. The loop still steps over the remaining digits. Leading zeros
        // vanish: "COM007" gives 7.
        number = number < 1000 ? number * 10 + unsigned(upper[end] - '0') : number;
        end++;
    }
    // COM0 and numbers above the limit get the valid range, since no single port is a plain guess.
    if (number < 1 || number > unsigned(dev_serial_com_limit()))
        return "serial ports are COM1 to COM" + std::to_string(dev_serial_com_limit());
    return "did you mean COM" + std::to_string(number) + "?";
}

// HID:NODE or HID=SERIAL: one cable of several. False for any other word;
// true with *error set for a selector that names nothing.
bool HidSelector(const std::string &word, NamedInterface *named, std::string *error) {
    // The prefix must match exactly, in upper case. Its fourth character, ':' or '=', later
    // decides whether the value is a node or a serial number.
    if (word.compare(0, 4, "HID:") != 0 && word.compare(0, 4, "HID=") != 0)
        return false;
    const std::string value = word.substr(4);
    // The sizes are those of the settings fields the value must fit. A value as long as the field
    // is refused too, because one byte is kept for the terminator.
    if (value.empty())
        *error = "'" + word + "' names no cable (HID:NODE or HID=SERIAL)";
    else if (word[3] == ':' && value.size() >= sizeof(dev_hid_settings{}.node))
        *error = "HID node longer than " + std::to_string(sizeof(dev_hid_settings{}.node) - 1) +
                 " bytes: " + value;
    else if (word[3] == '=' && value.size() >= sizeof(dev_hid_settings{}.serial))
        *error = "HID serial number longer than " +
                 std::to_string(sizeof(dev_hid_settings{}.serial) - 1) + " bytes: " + value;
    (word[3] == ':' ? named->hidNode : named->hidSerial) = value;
    // The fields are filled even when *error was set; AcceptInterfaceWord then drops the whole
    // record.
    named->kind = NamedInterface::Kind::HidCable;
    return true;
}

// The interface a word after the options names: COMn, HID (or one cable
// of several) or a device path.
bool AcceptInterfaceWord(const std::string &word, ProgramOptions *parsed, std::string *error) {
    NamedInterface named;
    named.word = word;
    // Tried before the search for a slash: "HID:/dev/hidraw3" contains one and would otherwise be
    // taken for a device path.
    if (HidSelector(word, &named, error)) {
        // HidSelector reports a bad value only through *error, so the string must be empty when
        // parsing starts; old text in it would refuse a good selector.
        if (!error->empty())
            return false;
        parsed->interfaces.push_back(named);
        return true;
    }
    const bool path = word.find('/') != std::string::npos;
    // The port settings hold a short path; a long stable name (by-id) is
    // followed to the node it names, and only what still does not fit is
    // refused: a cut path would name another device.
    const std::string device = path ? ShortDevicePath(word) : word;
    // The length is tested after ShortDevicePath has had its chance, and the message shows the
    // word as typed, not the path it led to.
    if (path && device.size() >= sizeof(dev_serial_settings{}.path)) {
        *error = "device path longer than " +
                 std::to_string(sizeof(dev_serial_settings{}.path) - 1) + " bytes: " + word;
        return false;
    }
    const int32_t com = path ? 0 : dev_serial_com_number(word.c_str());
    // Only the exact word "HID" passes; "hid" ends here with a suggestion. A com of 0 stands for
    // "no COM port", which is why HID can be told by it further down.
    if (!path && word != "HID" && com == 0) {
        const std::string suggestion = Suggestion(word);
        *error = "'" + word + "' names no interface" +
                 (suggestion.empty() ? " (COMn, HID or a device path)" : "; " + suggestion);
        return false;
    }
    if (path) {
        named.kind = NamedInterface::Kind::DevicePath;
        named.devicePath = device;
    } else if (com == 0) {
        named.kind = NamedInterface::Kind::HidCable;
    } else {
        named.kind = NamedInterface::Kind::ComPort;
        named.comNumber = com;
    }
    // Added in the order typed, which the messages of CheckInterfaces follow.
    parsed->interfaces.push_back(named);
    return true;
}

// What the interfaces named ask of the options: one, or with --parallel
// two or more, none of them twice.
bool CheckInterfaces(ProgramOptions *parsed, std::string *error) {
    // The rules run from top to bottom and the first one broken is reported, so later tests may
    // rely on earlier ones.
    const std::vector<NamedInterface> &named = parsed->interfaces;
    if (parsed->station) {
        if (named.empty()) {
            *error = "--station needs one or more interfaces";
            return false;
        }
        // When several of the three are given, the message names the first in the order
        // --parallel, --wait, --all-or-nothing.
        if (parsed->parallel || parsed->wait || parsed->allOrNothing) {
            *error = std::string("--station waits for every device itself: leave out ") +
                     (parsed->parallel ? "--parallel"
                      : parsed->wait   ? "--wait"
                                       : "--all-or-nothing");
            return false;
        }
        if (!parsed->traceFile.empty()) {
            *error = "--trace follows one update, not --station";
            return false;
        }
    } else if (!parsed->logFile.empty()) {
        *error = "--log goes with --station";
        return false;
    }
    // More than one name is certain here, so named[0] and named[1] both exist.
    if (!parsed->parallel && !parsed->station && named.size() > 1) {
        *error = "name one interface, not both " + named[0].word + " and " + named[1].word;
        return false;
    }
    if (parsed->parallel && named.size() < 2) {
        *error = "--parallel needs two or more interfaces";
        return false;
    }
    if (parsed->allOrNothing && !parsed->parallel) {
        *error = "--all-or-nothing goes with --parallel";
        return false;
    }
    // --parallel is certain at this point, as the test above refuses --all-or-nothing without it.
    if (parsed->allOrNothing && parsed->wait) {
        *error = "--all-or-nothing opens every interface at once, --wait one by one";
        return false;
    }
    // --doctor needs no count of its own: with --parallel refused here, the test for more than one
    // name has already limited it to none or one, unless --station is given.
    if (parsed->doctor && (parsed->parallel || parsed->wait)) {
        *error = std::string("--doctor checks at once, without ") +
                 (parsed->parallel ? "--parallel" : "--wait");
        return false;
    }
    if (parsed->parallel && !parsed->traceFile.empty()) {
        *error = "--trace follows one update, not --parallel";
        return false;
    }
    // Compares each pair once, by what the words were parsed into and not by their spelling. Two
    // long links that ShortDevicePath leads to one node are therefore a repeat, while "HID" and
    // "HID=KY00017" differ in hidSerial and both pass.
    for (size_t i = 0; i < named.size(); i++) {
        for (size_t j = 0; j < i; j++) {
            const bool same =
                named[i].kind == named[j].kind && named[i].comNumber == named[j].comNumber &&
                named[i].devicePath == named[j].devicePath &&
                named[i].hidNode == named[j].hidNode && named[i].hidSerial == named[j].hidSerial;
            if (same) {
                *error = named[i].word + " is named twice";
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Returns 0 or EXIT_USAGE. *error must be empty on entry, since it is never cleared here and
// AcceptInterfaceWord tests it.
int ParseProgramOptions(int argc, const char *const *argv, ProgramOptions *options,
                        std::string *error) {
    // Everything is gathered in a local record and copied out at the very end, so a refused
    // command line leaves *options untouched.
    ProgramOptions parsed;
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        const std::string word = argv[i];
        if (optionsEnded || word.empty() || word[0] != '-') {
            if (!AcceptInterfaceWord(word, &parsed, error))
                return EXIT_USAGE;
            continue;
        }
        // After "--" each word is an interface, even one that starts with '-'.
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word;
        std::string value;
        bool hasValue = false;
        const size_t equals = word.find('=');
        // Split at the first '=', so "--image=a=b" gives the name "--image" and the value "a=b".
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
            hasValue = true;
        } else if (word.size() >= 2 && word[1] != '-') {
            // Only the character after the dash is looked up, so short options cannot be grouped:
            // "-qv" is refused as -q with a value. From here on the code knows only long names.
            name = LongName(word[1]);
            if (name.empty()) {
                *error = "unknown option " + word.substr(0, 2);
                return EXIT_USAGE;
            }
            if (word.size() > 2) {
                if (name != "--image") {
                    *error = "option " + word.substr(0, 2) + " takes no value";
                    return EXIT_USAGE;
                }
                // The value is stuck to the letter: "-ia.bin" gives "a.bin".
                value = word.substr(2);
                hasValue = true;
            }
        }
        // An option that needs a value must be listed here as well as in the chain below, or its
        // value is refused as unexpected.
        const bool takesValue = name == "--image" || name == "--vid" || name == "--trace" ||
                                name == "--log" || name == "--retries" || name == "--expect-sha256";
        if (takesValue && !hasValue) {
            if (i + 1 >= argc) {
                *error = "option " + name + " needs a value";
                return EXIT_USAGE;
            }
            // Takes the next word whatever it looks like, even one starting with '-', and steps
            // `i` past it so that it is not read again as an option or interface.
            value = argv[++i];
            hasValue = true;
        }
        // --wait alone waits without a limit; its seconds only with '='.
        if (!takesValue && hasValue && name != "--wait") {
            *error = "option " + name + " takes no value";
            return EXIT_USAGE;
        }
        // Catches "--image=" as well as an empty word given as the value.
        if (takesValue && value.empty()) {
            *error = "option " + name + " needs a non-empty value";
            return EXIT_USAGE;
        }
        if (name == "--console") {
            parsed.console = true;
        } else if (name == "--json") {
            // --json, --quiet, --verbose and --station each turn on the console themselves, so the
            // order in which --console appears makes no difference.
            parsed.json = true;
            parsed.console = true;
        } else if (name == "--quiet") {
            parsed.quiet = true;
            parsed.console = true;
        } else if (name == "--verbose") {
            parsed.verbose = true;
            parsed.console = true;
        } else if (name == "--parallel") {
            parsed.parallel = true;
        } else if (name == "--station") {
            parsed.station = true;
            parsed.console = true;
        } else if (name == "--log") {
            // A repeated option overwrites the earlier value, here and for the other options that
            // take one, so the last wins.
            parsed.logFile = value;
        } else if (name == "--retries") {
            if (!ParseRetries(value, &parsed.retries)) {
                *error = "bad --retries count '" + value + "' (expected 0 to 100)";
                return EXIT_USAGE;
            }
        } else if (name == "--expect-sha256") {
            if (!ParseSha256(value, &parsed.expectSha256)) {
                *error = "bad --expect-sha256 digest '" + value + "' (expected 64 hex digits)";
                return EXIT_USAGE;
            }
        } else if (name == "--all-or-nothing") {
            parsed.allOrNothing = true;
        } else if (name == "--list") {
            parsed.list = true;
        } else if (name == "--doctor") {
            parsed.doctor = true;
        } else if (name == "--help") {
            parsed.help = true;
        } else if (name == "--version") {
            parsed.version = true;
        } else if (name == "--wait") {
            parsed.wait = true;
            // Plain --wait leaves waitSeconds at its default. "--wait=" counts as having a value,
            // and ParseSeconds refuses the empty text.
            if (hasValue && !ParseSeconds(value, &parsed.waitSeconds)) {
                *error = "bad --wait time '" + value + "' (expected whole seconds, 1 to 86400)";
                return EXIT_USAGE;
            }
        } else if (name == "--image") {
            parsed.imageFile = value;
        } else if (name == "--trace") {
            parsed.traceFile = value;
        } else if (name == "--vid") {
            if (!ParseVendorId(value, &parsed.vendorId)) {
                *error = "bad vendor ID '" + value + "' (expected 0 to 0xffff, e.g. 0x1209)";
                return EXIT_USAGE;
            }
        } else {
            *error = "unknown option " + name;
            return EXIT_USAGE;
        }
    }
    // Tested after the loop, so the pair is caught in either order. With all three given, the
    // message names --json.
    if (parsed.quiet && (parsed.verbose || parsed.json)) {
        *error = std::string("--quiet and ") + (parsed.json ? "--json" : "--verbose") +
                 " exclude each other";
        return EXIT_USAGE;
    }
    // Runs for --help and --version too, so two interfaces without --parallel are refused even
    // beside them.
    if (!CheckInterfaces(&parsed, error))
        return EXIT_USAGE;
    *options = parsed;
    return 0;
}

std::string CommandLineText(int argc, const char *const *argv) {
    std::string text;
    // argv[0] is included, and a null entry ends the text early. Words are joined by single spaces
    // without quotes, so a word that holds a space looks like two.
    for (int i = 0; i < argc && argv[i]; i++)
        text += (i ? " " : "") + std::string(argv[i]);
    return text;
}

bool AsksForJson(int argc, const char *const *argv) {
    // Works on the raw words, so it also answers for a command line that ParseProgramOptions
    // refuses, even when --json comes after the bad word. It stops at "--", after which words are
    // interfaces. Only the exact word counts, not "--json=1".
    for (int i = 1; i < argc && argv[i] && strcmp(argv[i], "--") != 0; i++) {
        if (strcmp(argv[i], "--json") == 0)
            return true;
    }
    return false;
}

std::string UsageText() {
    // Large enough for any unsigned value: "0x", eight digits and the terminator take 11 bytes.
    char vid[16];
    snprintf(vid, sizeof vid, "0x%04x", unsigned(KYVA_DEFAULT_USB_VID));
    // The first literal is made a std::string so that + joins text from there on. The help is
    // written by hand apart from InterfaceHelp and the default vendor ID: a new option, or a
    // changed limit or exit status, has to be entered here as well.
    return std::string("Usage: kyvaprog [OPTION]... [INTERFACE]\n"
                       "       kyvaprog --parallel [OPTION]... INTERFACE INTERFACE...\n"
                       "       kyvaprog --station [OPTION]... INTERFACE...\n"
                       "Installs the application image into a KYVA device.\n"
                       "\n"
                       "INTERFACE starts the update at once and ends the program with it:\n") +
           InterfaceHelp() +
           "Any other word, or two interfaces without --parallel, is a usage\n"
           "error. Without an interface the window lets you choose; see --list.\n"
           "\n"
           "Options:\n"
           "      --console        use the terminal, not the window\n"
           "      --json           terminal output as one JSON object per line\n"
           "                       (implies --console; with --list, the list)\n"
           "  -q, --quiet          print only the outcome line and errors\n"
           "                       (implies --console)\n"
           "  -v, --verbose        print every change as a line of its own, never\n"
           "                       redrawn in place (implies --console)\n"
           "  -i, --image FILE     send FILE instead of the built-in image\n"
           "      --vid VID        USB vendor ID of the HID cable (default " +
           vid +
           ")\n"
           "      --wait[=SECONDS] wait for the interface to appear (the cable plugged\n"
           "                       in, the port created), at most SECONDS if given\n"
           "  -P, --parallel       update every interface named at once, in the\n"
           "                       terminal: one line per device, then a summary\n"
           "      --all-or-nothing with --parallel: update none unless every\n"
           "                       interface opens\n"
           "      --station        run until stopped: update every device that\n"
           "                       appears at an interface named (HID there is\n"
           "                       every cable); a port that stays is armed again by\n"
           "                       Enter or Space; Ctrl-C once ends after the\n"
           "                       updates under way, twice aborts them\n"
           "      --log FILE       with --station: append one JSON line per\n"
           "                       attempt to FILE, each flushed to disk\n"
           "      --retries N      start a transfer that failed for a reason that\n"
           "                       may pass (time-out, garbled answer, refusals)\n"
           "                       again, up to N times\n"
           "      --expect-sha256 HEX  refuse to start unless the image to be sent\n"
           "                       has this SHA-256\n"
           "  -l, --list           print the interfaces attached and exit\n"
           "      --doctor         check this machine for what keeps an update from\n"
           "                       working, for every interface or the one named,\n"
           "                       and exit (1 when a check failed)\n"
           "      --trace FILE     write a diagnostic trace to FILE\n"
           "  -h, --help           print this help and exit\n"
           "  -V, --version        print the version and the built-in image, and exit\n"
           "\n"
           "Exit status: 0 update complete, 1 aborted, 2 the interface could not be\n"
           "opened, 3 the transfer failed, 10 any other ending, 64 usage error,\n"
           "65 the image file is empty or not the one expected, 66 the image file\n"
           "cannot be read, 73 or 74 the log cannot be opened or written. With\n"
           "--parallel and --station: 0 when every device completed, else the\n"
           "most serious ending (2, then 3, 10, 1).\n";
}
