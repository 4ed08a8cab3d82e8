// The kyvasim program: its arguments, what it prints, a served update and
// its ends (--once, SIGTERM with the HID device unmounted).
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/sim/update_run.h"
#include "tools/kyvasim/sim_options.h"

extern char **environ;

namespace {

struct Program {
    pid_t pid = -1;
    FILE *out = nullptr;

    explicit Program(std::vector<std::string> args) {
        args.insert(args.begin(), KYVASIM_PROGRAM);
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fdopen(fds[0], "r");
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            Wait();
        }
        if (out) {
            fclose(out);
        }
    }
    std::string Line() {
        char line[512] = {};
        if (!out || !fgets(line, sizeof line, out)) {
            return "";
        }
        std::string s = line;
        if (!s.empty() && s.back() == '\n') {
            s.pop_back();
        }
        return s;
    }
    int Wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(KyvasimProgram, ArgumentsAndExitStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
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
        ASSERT_GT(program.pid, 0);
        EXPECT_EQ(program.Wait(), c.status);
    }
    Program help({"--help"});
    EXPECT_EQ(help.Line(), "Usage: kyvasim [OPTIONS]");
}

TEST(KyvasimProgram, ServesOneUpdateWithOnce) {
    char dir[] = "/tmp/kyvasim-prog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string image_out = std::string(dir) + "/image.bin";
    Program program({"--once", "--image-out", image_out});
    const std::string where = program.Line();
    ASSERT_EQ(where.rfind("serial /dev/pts/", 0), 0u) << where;

    const Bytes image = test_image(450);
    {
        dev_port port;
        ASSERT_EQ(dev_port_open_serial(&port, nullptr, where.c_str() + 7, 115200, 0), DEV_OPEN_OK);
        HostLink host;
        EXPECT_EQ(run_update(host, &port, image).result, DEV_POLL_FINISHED);
        dev_port_close(&port);
        dev_port_release_events(&port);
    }
    EXPECT_EQ(program.Wait(), SIM_EXIT_OK);
    std::ifstream in(image_out, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), image);
    unlink(image_out.c_str());
    rmdir(dir);
}

TEST(KyvasimProgram, TermSignalUnmountsTheHidDevice) {
    Program program({"--hid"});
    const std::string where = program.Line();
    ASSERT_EQ(where.rfind("hid /", 0), 0u) << where;
    const std::string dir = where.substr(4);
    EXPECT_EQ(access((dir + "/hidraw0").c_str(), F_OK), 0);
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.Wait(), SIM_EXIT_OK);
    EXPECT_NE(access(dir.c_str(), F_OK), 0) << "the device file and its directory are gone";
}

} // namespace
