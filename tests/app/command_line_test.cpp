// The program's options and interface words.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

struct Parsed {
    int result;
    ProgramOptions options;
    std::string error;
};

Parsed Parse(std::vector<const char *> args) {
    args.insert(args.begin(), "/usr/bin/kyvaprog");
    Parsed parsed;
    parsed.result =
        ParseProgramOptions(int(args.size()), args.data(), &parsed.options, &parsed.error);
    return parsed;
}

TEST(CommandLine, InterfaceWordsFormTheScannedText) {
    const struct {
        std::vector<const char *> args;
        const char *cmdLine;
        const char *devicePath;
    } cases[] = {
        {{}, "/usr/bin/kyvaprog", ""},
        {{"COM3"}, "/usr/bin/kyvaprog COM3", ""},
        {{"--console", "HID"}, "/usr/bin/kyvaprog HID", ""},
        {{"COM3", "--json", "x"}, "/usr/bin/kyvaprog COM3 x", ""},
        {{"--image", "COM3", "HID"}, "/usr/bin/kyvaprog HID", ""},
        {{"--trace=HID", "COM2"}, "/usr/bin/kyvaprog COM2", ""},
        {{"--vid", "0x1234", "/dev/ttyUSB0"}, "/usr/bin/kyvaprog", "/dev/ttyUSB0"},
        {{"/dev/serial/by-id/usb-HID"}, "/usr/bin/kyvaprog", "/dev/serial/by-id/usb-HID"},
        {{"--", "--console"}, "/usr/bin/kyvaprog --console", ""},
    };
    for (const auto &c : cases) {
        Parsed parsed = Parse(c.args);
        ASSERT_EQ(parsed.result, 0) << parsed.error;
        EXPECT_EQ(parsed.options.cmdLine, c.cmdLine);
        EXPECT_EQ(parsed.options.devicePath, c.devicePath);
    }
}

TEST(CommandLine, OptionsAndTheirValues) {
    Parsed parsed = Parse({"--image", "img.bin", "--trace", "t.log", "--vid", "4660", "--list",
                           "--help", "--version", "--json", "COM1"});
    ASSERT_EQ(parsed.result, 0) << parsed.error;
    EXPECT_EQ(parsed.options.imageFile, "img.bin");
    EXPECT_EQ(parsed.options.traceFile, "t.log");
    EXPECT_EQ(parsed.options.vendorId, 0x1234);
    EXPECT_TRUE(parsed.options.list && parsed.options.help && parsed.options.version);
    EXPECT_TRUE(parsed.options.json);
    EXPECT_TRUE(parsed.options.console); // JSON lines come from the terminal front end

    // Both are for the terminal front end, as --json is.
    for (const char *option : {"--quiet", "--verbose"}) {
        Parsed chosen = Parse({option, "COM1"});
        ASSERT_EQ(chosen.result, 0) << chosen.error;
        EXPECT_TRUE(chosen.options.console) << option;
        EXPECT_EQ(chosen.options.quiet, option[2] == 'q');
        EXPECT_EQ(chosen.options.verbose, option[2] == 'v');
    }
    EXPECT_EQ(Parse({"--json", "--verbose", "COM1"}).result, 0) << "JSON shows every change anyway";

    Parsed defaults = Parse({});
    EXPECT_EQ(defaults.options.vendorId, KYVA_DEFAULT_USB_VID);
    EXPECT_FALSE(defaults.options.console);
    EXPECT_EQ(Parse({"--vid=0xffff"}).options.vendorId, 0xffff);
}

TEST(CommandLine, BadOptionsAreUsageErrors) {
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
        {"/dev/ttyUSB0", "/dev/ttyUSB1"},
        {"/dev/ttyUSB0", "COM3"},
        {"HID", "/dev/ttyUSB0"},
    };
    for (const auto &args : cases) {
        Parsed parsed = Parse(args);
        EXPECT_EQ(parsed.result, EXIT_USAGE) << args[0];
        EXPECT_FALSE(parsed.error.empty());
    }
}

TEST(CommandLine, HelpNamesEveryOption) {
    const std::string usage = UsageText();
    for (const char *option : {"--console", "--json", "--quiet", "--verbose", "--image FILE",
                               "--vid VID", "--list", "--trace FILE", "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

} // namespace
