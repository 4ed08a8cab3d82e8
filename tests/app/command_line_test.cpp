// The program's options and interface words.
#include <gtest/gtest.h>

#include "app/cli/command_line.h"

namespace {

// What one parse gives back, so that a test can check an accepted value and a refusal the same
// way: result is 0 when the words were taken and EXIT_USAGE when not, and error then holds the
// message.
struct Parsed {
    int result;
    ProgramOptions options;
    std::string error;
};

// Puts a program path in front, as argv[0], so each test lists only what the user typed. The
// vector is taken by value, so the insertion never touches a test's own table. No null pointer
// follows the last word: the parser has to go by the count it is given.
Parsed Parse(std::vector<const char *> args) {
    args.insert(args.begin(), "/usr/bin/kyvaprog");
    Parsed parsed;
    parsed.result =
        ParseProgramOptions(int(args.size()), args.data(), &parsed.options, &parsed.error);
    return parsed;
}

struct Refusal {
    std::vector<const char *> args;
    const char *message;
};

// Each of the command lines is a usage error with exactly its message.
void ExpectRefused(const std::vector<Refusal> &refused) {
    for (const Refusal &c : refused) {
        const Parsed bad = Parse(c.args);
        EXPECT_EQ(bad.result, EXIT_USAGE) << c.message;
        EXPECT_EQ(bad.error, c.message);
    }
}

// Each accepted word is the one interface of the run, of its kind,
// however it was typed; nothing else on the line names one.
TEST(CommandLine, AcceptedInterfaceWords) {
    using Kind = NamedInterface::Kind;
    const struct {
        std::vector<const char *> args;
        Kind kind; // None: no interface
        int32_t com;
        const char *devicePath;
    } cases[] = {
        {{}, Kind::None, 0, ""},
        {{"COM1"}, Kind::ComPort, 1, ""},
        {{"COM3"}, Kind::ComPort, 3, ""},
        {{"COM12"}, Kind::ComPort, 12, ""},
        {{"COM99"}, Kind::ComPort, 99, ""},
        // As Windows users type them: any case, the device prefix, a colon.
        {{"com3"}, Kind::ComPort, 3, ""},
        {{"Com12:"}, Kind::ComPort, 12, ""},
        {{"\\\\.\\COM10"}, Kind::ComPort, 10, ""},
#ifdef _WIN32
        {{"COM100"}, Kind::ComPort, 100, ""},
        {{"\\\\.\\com256"}, Kind::ComPort, 256, ""},
#endif
        {{"--console", "HID"}, Kind::HidCable, 0, ""},
        {{"HID", "--json"}, Kind::HidCable, 0, ""},
        {{"--image", "COM3", "HID"}, Kind::HidCable, 0, ""},
        {{"--trace=HID", "COM2"}, Kind::ComPort, 2, ""},
        {{"--vid", "0x1234", "/dev/ttyUSB0"}, Kind::DevicePath, 0, "/dev/ttyUSB0"},
        {{"/dev/serial/by-id/usb-HID"}, Kind::DevicePath, 0, "/dev/serial/by-id/usb-HID"},
        {{"./COM5"}, Kind::DevicePath, 0, "./COM5"},
        {{"--", "HID"}, Kind::HidCable, 0, ""},
    };
    for (const auto &c : cases) {
        Parsed parsed = Parse(c.args);
        ASSERT_EQ(parsed.result, 0) << parsed.error;
        const std::vector<NamedInterface> &named = parsed.options.interfaces;
        if (c.kind == Kind::None) {
            EXPECT_TRUE(named.empty());
            continue;
        }
        ASSERT_EQ(named.size(), 1u);
        SCOPED_TRACE(named[0].word);
        EXPECT_EQ(named[0].kind, c.kind);
        EXPECT_EQ(named[0].comNumber, c.com);
        EXPECT_EQ(named[0].devicePath, c.devicePath);
    }
    // A path of 79 bytes fits the port settings.
    const std::string longest = "/dev/" + std::string(74, 'x');
    EXPECT_EQ(Parse({longest.c_str()}).options.interfaces.at(0).devicePath, longest);
}

// The program's own path never names an interface.
TEST(CommandLine, ProgramPathNamesNothing) {
    for (const char *program :
         {"C:\\My COM5\\prog.exe", "/opt/My COM5/kyvaprog", "/opt/tools HID", "kyvaprog COM7"}) {
        std::vector<const char *> args = {program};
        ProgramOptions options;
        std::string error;
        ASSERT_EQ(ParseProgramOptions(1, args.data(), &options, &error), 0) << program;
        EXPECT_TRUE(options.interfaces.empty()) << program;
    }
}

// A word that only looks like an interface, and two interfaces at once,
// are usage errors whose message names the word and, where it is plain,
// what was meant.
TEST(CommandLine, RefusedInterfaceWords) {
    const std::string tooLong = "/dev/" + std::string(75, 'x'); // 80 bytes
    // A null message marks a row whose text depends on a string built at run time; the loop checks
    // only its result, and the full message is compared after the loop.
    const struct {
        std::vector<const char *> args;
        const char *message;
    } cases[] = {
        {{"COM1x"}, "'COM1x' names no interface; did you mean COM1?"},
#ifdef _WIN32
        {{"COM257"}, "'COM257' names no interface; serial ports are COM1 to COM256"},
        {{"COM0"}, "'COM0' names no interface; serial ports are COM1 to COM256"},
#else
        {{"COM100"}, "'COM100' names no interface; serial ports are COM1 to COM99"},
        {{"COM0"}, "'COM0' names no interface; serial ports are COM1 to COM99"},
#endif
        {{"COM05"}, "'COM05' names no interface; did you mean COM5?"},
        {{"com 1"}, "'com 1' names no interface; did you mean COM1?"},
        {{"COM3::"}, "'COM3::' names no interface; did you mean COM3?"},
        {{"xCOM7"}, "'xCOM7' names no interface; did you mean COM7?"},
        {{"HID "}, "'HID ' names no interface; did you mean HID?"},
        {{"hid"}, "'hid' names no interface; did you mean HID?"},
        {{"COM"}, "'COM' names no interface (COMn, HID or a device path)"},
        {{"COMA"}, "'COMA' names no interface (COMn, HID or a device path)"},
        {{"update"}, "'update' names no interface (COMn, HID or a device path)"},
        {{""}, "'' names no interface (COMn, HID or a device path)"},
        {{"--", "--console"}, "'--console' names no interface (COMn, HID or a device path)"},
        {{"COM1", "HID"}, "name one interface, not both COM1 and HID"},
        {{"HID", "COM3"}, "name one interface, not both HID and COM3"},
        {{"COM3", "COM5"}, "name one interface, not both COM3 and COM5"},
        {{"COM3", "COM3"}, "name one interface, not both COM3 and COM3"},
        {{"COM20", "COM3"}, "name one interface, not both COM20 and COM3"},
        {{"/dev/ttyUSB0", "/dev/ttyUSB1"},
         "name one interface, not both /dev/ttyUSB0 and /dev/ttyUSB1"},
        {{"/dev/ttyUSB0", "COM3"}, "name one interface, not both /dev/ttyUSB0 and COM3"},
        {{"HID", "/dev/ttyUSB0"}, "name one interface, not both HID and /dev/ttyUSB0"},
        {{tooLong.c_str()}, nullptr},
    };
    for (const auto &c : cases) {
        Parsed parsed = Parse(c.args);
        // Names the row by its first word in a failure, as the loop runs on through the other
        // rows.
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(parsed.result, EXIT_USAGE);
        if (c.message) {
            EXPECT_EQ(parsed.error, c.message);
        }
    }
    // 5 bytes of "/dev/" and 75 letters make 80, one too many. The message repeats the whole path,
    // not a shortened one.
    EXPECT_EQ(Parse({tooLong.c_str()}).error, "device path longer than 79 bytes: " + tooLong);
}

// Gives all the options in one call, with the interface last, to show that they do not disturb
// each other and that an option's value is not taken for the interface.
TEST(CommandLine, OptionsAndTheirValues) {
    Parsed parsed = Parse({"--image", "img.bin", "--trace", "t.log", "--vid", "4660", "--list",
                           "--help", "--version", "--json", "COM1"});
    ASSERT_EQ(parsed.result, 0) << parsed.error;
    EXPECT_EQ(parsed.options.imageFile, "img.bin");
    EXPECT_EQ(parsed.options.traceFile, "t.log");
    // 4660 is 0x1234 in decimal, so this covers the decimal form; the hexadecimal form with "=" is
    // checked at the end of the test.
    EXPECT_EQ(parsed.options.vendorId, 0x1234);
    EXPECT_TRUE(parsed.options.list && parsed.options.help && parsed.options.version);
    EXPECT_TRUE(parsed.options.json);
    EXPECT_TRUE(parsed.options.console); // JSON lines come from the terminal front end

    // Both are for the terminal front end, as --json is.
    for (const char *option : {"--quiet", "--verbose"}) {
        Parsed chosen = Parse({option, "COM1"});
        ASSERT_EQ(chosen.result, 0) << chosen.error;
        EXPECT_TRUE(chosen.options.console) << option;
        // option[2] is the first letter after the two dashes, 'q' or 'v', so each round checks
        // that its own flag is set and that the other one stays clear.
        EXPECT_EQ(chosen.options.quiet, option[2] == 'q');
        EXPECT_EQ(chosen.options.verbose, option[2] == 'v');
    }
    EXPECT_EQ(Parse({"--json", "--verbose", "COM1"}).result, 0) << "JSON shows every change anyway";

    Parsed defaults = Parse({});
    EXPECT_EQ(defaults.options.vendorId, KYVA_DEFAULT_USB_VID);
    EXPECT_FALSE(defaults.options.console);
    // The highest vendor ID that fits 16 bits; 0x10000 is refused in the next test.
    EXPECT_EQ(Parse({"--vid=0xffff"}).options.vendorId, 0xffff);
}

TEST(CommandLine, BadOptionsAreUsageErrors) {
    // Covers unknown options, missing or empty values, values given to plain switches, and pairs
    // that contradict each other. A number must be valid as a whole: "12ab" is refused, not read
    // as 12.
    const std::vector<std::vector<const char *>> cases = {
        {"--bogus"},
        {"-c"},
        {"-"},
        {"--image"},
        {"--image="},
        {"--vid", "0x10000"},
        {"--vid", "-1"},
        {"--vid", "12ab"},
        {"--vid", ""},
        {"--console=yes"},
        {"--quiet", "--verbose"},
        {"--json", "--quiet"},
        {"--verbose=1"},
    };
    for (const auto &args : cases) {
        Parsed parsed = Parse(args);
        EXPECT_EQ(parsed.result, EXIT_USAGE) << args[0];
        // Only asks for some message, so the wording can change without touching this test.
        EXPECT_FALSE(parsed.error.empty());
    }
}

TEST(CommandLine, HelpNamesEveryOption) {
    const std::string usage = UsageText();
    for (const char *option :
         {"--console", "--json", "--quiet", "--verbose", "--image FILE", "--vid VID", "--list",
          "--trace FILE", "--help", "--version", "--parallel", "--all-or-nothing", "--station",
          "--log FILE", "--retries N", "--expect-sha256 HEX", "--doctor"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// --parallel takes every interface, each as a single run would take it;
// one cable of several is named by its node or its serial number.
TEST(CommandLine, ParallelTakesEveryInterface) {
    const Parsed parsed =
        Parse({"-P", "COM3", "HID:/dev/hidraw3", "HID=A10K0", "./ttyUSB0", "HID"});
    ASSERT_EQ(parsed.result, 0) << parsed.error;
    EXPECT_TRUE(parsed.options.parallel);
    const struct {
        const char *word;
        NamedInterface::Kind kind;
        const char *devicePath, *hidNode, *hidSerial;
    } expected[] = {
        {"COM3", NamedInterface::Kind::ComPort, "", "", ""},
        {"HID:/dev/hidraw3", NamedInterface::Kind::HidCable, "", "/dev/hidraw3", ""},
        {"HID=A10K0", NamedInterface::Kind::HidCable, "", "", "A10K0"},
        {"./ttyUSB0", NamedInterface::Kind::DevicePath, "./ttyUSB0", "", ""},
        {"HID", NamedInterface::Kind::HidCable, "", "", ""},
    };
    ASSERT_EQ(parsed.options.interfaces.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        const NamedInterface &named = parsed.options.interfaces[i];
        SCOPED_TRACE(expected[i].word);
        EXPECT_EQ(named.word, expected[i].word);
        EXPECT_EQ(named.kind, expected[i].kind);
        EXPECT_EQ(named.devicePath, expected[i].devicePath);
        EXPECT_EQ(named.hidNode, expected[i].hidNode);
        EXPECT_EQ(named.hidSerial, expected[i].hidSerial);
    }
    // A single run takes the selectors as well.
    const Parsed one = Parse({"HID=A10K0"});
    ASSERT_EQ(one.result, 0) << one.error;
    ASSERT_EQ(one.options.interfaces.size(), 1u);
    EXPECT_EQ(one.options.interfaces[0].kind, NamedInterface::Kind::HidCable);
    EXPECT_EQ(one.options.interfaces[0].hidSerial, "A10K0");

    ExpectRefused({
        {{"-P", "COM3"}, "--parallel needs two or more interfaces"},
        {{"-P", "HID", "COM3", "HID"}, "HID is named twice"},
        {{"-P", "HID:/dev/hidraw3", "HID:/dev/hidraw3"}, "HID:/dev/hidraw3 is named twice"},
        {{"-P", "--all-or-nothing", "--wait", "COM1", "COM2"},
         "--all-or-nothing opens every interface at once, --wait one by one"},
        {{"-P", "--trace", "t.log", "COM1", "COM2"}, "--trace follows one update, not --parallel"},
        {{"-P", "HID=", "COM2"}, "'HID=' names no cable (HID:NODE or HID=SERIAL)"},
    });
}

// --station takes one or more interfaces as slots; its log, the retries and
// the digest are checked as they are read.
TEST(CommandLine, StationAndItsOptions) {
    const std::string digest(64, 'A');
    const Parsed parsed = Parse({"--station", "--log", "bench.jsonl", "--retries=2",
                                 "--expect-sha256", digest.c_str(), "HID", "COM3"});
    ASSERT_EQ(parsed.result, 0) << parsed.error;
    EXPECT_TRUE(parsed.options.station && parsed.options.console);
    EXPECT_EQ(parsed.options.logFile, "bench.jsonl");
    EXPECT_EQ(parsed.options.retries, 2);
    EXPECT_EQ(parsed.options.expectSha256, std::string(64, 'a'));
    EXPECT_EQ(parsed.options.interfaces.size(), 2u);
    EXPECT_EQ(Parse({"--retries", "3", "COM1"}).options.retries, 3) << "a single run retries too";
    ExpectRefused({
        {{"--station"}, "--station needs one or more interfaces"},
        {{"--station", "-P", "COM1", "COM2"},
         "--station waits for every device itself: leave out --parallel"},
        {{"--station", "--wait", "COM1"},
         "--station waits for every device itself: leave out --wait"},
        {{"--station", "--trace", "t.log", "COM1"}, "--trace follows one update, not --station"},
        {{"--log", "x.jsonl", "COM1"}, "--log goes with --station"},
        {{"--retries", "-1", "COM1"}, "bad --retries count '-1' (expected 0 to 100)"},
        {{"--retries", "101", "COM1"}, "bad --retries count '101' (expected 0 to 100)"},
        {{"--expect-sha256", "abc", "COM1"},
         "bad --expect-sha256 digest 'abc' (expected 64 hex digits)"},
        {{"--station", "COM1", "COM1"}, "COM1 is named twice"},
    });
}

// --doctor checks every interface, or the one named as an update names it.
TEST(CommandLine, DoctorTakesOneInterfaceOrNone) {
    const Parsed all = Parse({"--doctor", "--json"});
    ASSERT_EQ(all.result, 0) << all.error;
    EXPECT_TRUE(all.options.doctor);
    EXPECT_TRUE(all.options.interfaces.empty());
    const Parsed one = Parse({"--doctor", "/dev/ttyUSB0"});
    ASSERT_EQ(one.result, 0) << one.error;
    ASSERT_EQ(one.options.interfaces.size(), 1u);
    EXPECT_EQ(one.options.interfaces[0].devicePath, "/dev/ttyUSB0");
    ExpectRefused({
        {{"--doctor", "COM1", "COM2"}, "name one interface, not both COM1 and COM2"},
        {{"--doctor", "-P", "COM1", "COM2"}, "--doctor checks at once, without --parallel"},
        {{"--doctor", "--wait", "HID"}, "--doctor checks at once, without --wait"},
    });
}

// Each platform's help names the ports of that platform, and only those.
TEST(CommandLine, HelpNamesThisPlatformsPorts) {
    const std::string usage = UsageText();
#ifdef _WIN32
    EXPECT_EQ(usage.find("/dev/"), std::string::npos);
    EXPECT_NE(usage.find("\\\\.\\COM10"), std::string::npos);
    // The same range as in the refusals of COM0 and COM257 above; the help and those messages have
    // to change together.
    EXPECT_NE(usage.find("n from 1 to 256"), std::string::npos);
#else
    EXPECT_NE(usage.find("/dev/ttyS"), std::string::npos);
    // Not one backslash may appear, which rules out the Windows device prefix in any form.
    EXPECT_EQ(usage.find("\\"), std::string::npos);
    EXPECT_NE(usage.find("n from 1 to 99"), std::string::npos);
#endif
}

} // namespace
