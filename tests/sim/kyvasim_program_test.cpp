// The kyvasim program: its arguments, what it prints, a served update and
// its ends (--once, SIGTERM with the HID device unmounted).
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "tests/sim/update_run.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "tests/support/temp_dir.h"
#include "tools/kyvasim/sim_options.h"

namespace {

// A start of kyvasim takes milliseconds; this only bounds a hang.
constexpr int kWaitMs = 10000;

// Runs kyvasim as a child process with its error output silenced. Reading a line and waiting for
// the exit are both bounded by `kWaitMs`, so a stuck program fails the test instead of hanging it.
struct Program {
    ChildProcess child;
    explicit Program(std::vector<std::string> args) {
        // The program path goes in front, so callers list only the options.
        args.insert(args.begin(), KYVASIM_PROGRAM);
        ChildOptions quiet;
        quiet.errors = ChildOptions::Quiet;
        started = child.Start(args, quiet);
    }
    // Gives an empty string when no line could be read, which then fails the caller's comparison.
    std::string Line() {
        std::string line;
        return child.ReadLine(&line, kWaitMs) ? line : "";
    }
    int Wait() { return child.WaitExit(kWaitMs); }
    bool started = false;
};

TEST(KyvasimProgram, ArgumentsAndExitStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Each row gets its own process and is judged by exit status alone. The `--vid` value is
    // 65536, one more than 16 bits can hold.
    const Case cases[] = {
        {{"--help"}, SIM_EXIT_OK},
        {{"--bogus"}, SIM_EXIT_USAGE},
        {{"--fail"}, SIM_EXIT_USAGE},
        {{"--fail", "3"}, SIM_EXIT_USAGE},
        {{"--fail", "3:0"}, SIM_EXIT_USAGE},
        {{"--refuse", "1:4"}, SIM_EXIT_USAGE},
        {{"--refuse", "1:2:1"}, SIM_EXIT_USAGE},
        {{"--signature", "12345"}, SIM_EXIT_USAGE},
        {{"--vid", "0x10000"}, SIM_EXIT_USAGE},
        {{"--echo-only"}, SIM_EXIT_USAGE},
        {{"--early-ack"}, SIM_EXIT_USAGE},
        {{"--stall-writes", "3"}, SIM_EXIT_USAGE},
        {{"--wrong-seq", "x"}, SIM_EXIT_USAGE},
        {{"--hid", "--tty", "/dev/null"}, SIM_EXIT_USAGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        Program program(c.args);
        ASSERT_TRUE(program.started);
        EXPECT_EQ(program.Wait(), c.status);
    }
    Program help({"--help"});
    EXPECT_EQ(help.Line(), "Usage: kyvasim [OPTIONS]");
}

TEST(KyvasimProgram, ServesOneUpdateWithOnce) {
    const TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string image_out = dir.File("image.bin");
    Program program({"--once", "--image-out", image_out});
    // Reading this line also synchronises the two sides: the terminal's path is known only once
    // the program has printed it.
    const std::string where = program.Line();
    ASSERT_EQ(where.rfind("serial /dev/pts/", 0), 0u) << where;

    const Bytes image = test_image(450);
    {
        // The inner block closes the host's port before the exit status is awaited.
        dev_port port;
        // Skips the 7 characters of "serial ", leaving the path that starts with /dev/pts/.
        ASSERT_EQ(dev_port_open_serial(&port, nullptr, where.c_str() + 7, 115200, 0), DEV_OPEN_OK);
        HostLink host;
        EXPECT_EQ(run_update(host, &port, image).result, DEV_POLL_FINISHED);
        dev_port_close(&port);
        dev_port_release_events(&port);
    }
    // The image file is read only after the program has exited, so nothing is still writing it.
    EXPECT_EQ(program.Wait(), SIM_EXIT_OK);
    const std::string received = ReadFile(image_out);
    EXPECT_EQ(Bytes(received.begin(), received.end()), image);
}

TEST(KyvasimProgram, TermSignalUnmountsTheHidDevice) {
    SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
    Program program({"--hid"});
    const std::string where = program.Line();
    ASSERT_EQ(where.rfind("hid /", 0), 0u) << where;
    // Drops the 4 characters of "hid ", so "hid /a/b" becomes "/a/b".
    const std::string dir = where.substr(4);
    // The device file must be seen while the program runs; otherwise its absence at the end would
    // prove nothing.
    EXPECT_EQ(access((dir + "/hidraw0").c_str(), F_OK), 0);
    program.child.Signal(SIGTERM);
    // Waits for the exit first, since the directory may still be there just after the signal is
    // sent.
    EXPECT_EQ(program.Wait(), SIM_EXIT_OK);
    EXPECT_NE(access(dir.c_str(), F_OK), 0) << "the device file and its directory are gone";
}

} // namespace
