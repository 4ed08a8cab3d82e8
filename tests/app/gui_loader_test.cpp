// Which runs of the program load the window front end, and with it GTK:
// the dynamic loader's own report (LD_DEBUG=files) of every file it maps
// shows what a run loaded. Each run names a serial device that is not
// there, so it ends at once with "could not be opened".

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int kOpenFailed = 2;
constexpr char kMissingDevice[] = "/dev/kyva-test-no-such-device";
// An X display and a Wayland socket that nobody serves.
constexpr char kDeadDisplay[] = ":7913";
constexpr char kDeadWayland[] = "kyva-test-no-such-wayland";

struct ProgramRun {
    int exitStatus = -1;
    std::string output; // stdout, stderr and the loader's report
};

// Runs program with args; the environment is ours without any display,
// plus `extra` ("NAME=value" entries).
ProgramRun RunProgram(const std::string &program, std::vector<std::string> args,
                      const std::vector<std::string> &extra) {
    std::vector<std::string> envText;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            text.rfind("LD_DEBUG", 0) != 0)
            envText.push_back(text);
    }
    envText.push_back("LD_DEBUG=files");
    envText.insert(envText.end(), extra.begin(), extra.end());
    std::vector<char *> env;
    for (std::string &text : envText)
        env.push_back(&text[0]);
    env.push_back(nullptr);
    args.insert(args.begin(), program);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    ProgramRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd = {fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, int(left.count())) == 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buffer[65536];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        run.output.append(buffer, size_t(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    return run;
}

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

std::string ModuleBesideProgram() {
    return std::string(KYVAPROG_PATH).substr(0, std::string(KYVAPROG_PATH).rfind('/')) +
           "/gui/kyvaprog-gui.so";
}

// A fresh directory tree for a copy of the program, removed with it.
class TempTree {
  public:
    TempTree() {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kyva-loader-XXXXXX";
        if (mkdtemp(&pattern[0]))
            root_ = pattern;
    }
    ~TempTree() {
        std::error_code ignored;
        if (!root_.empty())
            fs::remove_all(root_, ignored);
    }
    // Makes the directories of root/relative and gives that path.
    std::string Path(const std::string &relative) const {
        const fs::path path = fs::path(root_) / relative;
        fs::create_directories(path.parent_path());
        return path.string();
    }

  private:
    std::string root_;
};

struct DisplayCase {
    const char *what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool loadsWindow;
};

TEST(GuiLoaderTest, TheWindowIsLoadedOnlyWhenThereIsADisplayToShowItOn) {
    const std::string display = std::string("DISPLAY=") + kDeadDisplay;
    const std::string wayland = std::string("WAYLAND_DISPLAY=") + kDeadWayland;
    const DisplayCase cases[] = {
        {"no display", {kMissingDevice}, {}, false},
        {"empty display names", {kMissingDevice}, {"DISPLAY=", "WAYLAND_DISPLAY="}, false},
        {"--console with a display", {"--console", kMissingDevice}, {display, wayland}, false},
        {"--json with a display", {"--json", kMissingDevice}, {display}, false},
        {"X display", {kMissingDevice}, {display}, true},
        {"Wayland display", {kMissingDevice}, {wayland}, true},
    };
    for (const DisplayCase &c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = RunProgram(KYVAPROG_PATH, c.args, c.env);
        // Neither display is served: a run that loaded the window still
        // ends up in the terminal, without a note.
        EXPECT_EQ(run.exitStatus, kOpenFailed) << run.output;
        EXPECT_FALSE(Contains(run.output, "no window")) << run.output;
        EXPECT_EQ(Contains(run.output, "kyvaprog-gui.so"), c.loadsWindow) << run.output;
        EXPECT_EQ(Contains(run.output, "libgtk-3"), c.loadsWindow) << run.output;
    }
}

TEST(GuiLoaderTest, TheWindowIsFoundInTheInstalledTree) {
    TempTree tree;
    const std::string program = tree.Path("usr/bin/kyvaprog");
    fs::copy_file(KYVAPROG_PATH, program);
    fs::copy_file(ModuleBesideProgram(), tree.Path("usr/lib/kyvaprog/kyvaprog-gui.so"));
    const ProgramRun run =
        RunProgram(program, {kMissingDevice}, {std::string("DISPLAY=") + kDeadDisplay});
    EXPECT_EQ(run.exitStatus, kOpenFailed) << run.output;
    EXPECT_TRUE(Contains(run.output, "/usr/bin/../lib/kyvaprog/kyvaprog-gui.so")) << run.output;
    EXPECT_FALSE(Contains(run.output, "no window")) << run.output;
}

TEST(GuiLoaderTest, AProgramWithoutAUsableWindowModuleRunsInTheTerminal) {
    struct {
        const char *what;
        const char *module; // contents of gui/kyvaprog-gui.so, or null: none
        const char *reason;
    } const cases[] = {
        {"no module", nullptr, "kyvaprog-gui.so not found beside the program"},
        {"not a module", "not a shared object", "bin/gui/kyvaprog-gui.so: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        const std::string program = tree.Path("bin/kyvaprog");
        fs::copy_file(KYVAPROG_PATH, program);
        if (c.module)
            std::ofstream(tree.Path("bin/gui/kyvaprog-gui.so")) << c.module;
        const ProgramRun run =
            RunProgram(program, {kMissingDevice}, {std::string("DISPLAY=") + kDeadDisplay});
        EXPECT_EQ(run.exitStatus, kOpenFailed) << run.output;
        EXPECT_TRUE(Contains(run.output, std::string("kyvaprog: no window ("))) << run.output;
        EXPECT_TRUE(Contains(run.output, c.reason)) << run.output;
        EXPECT_TRUE(Contains(run.output, "); using the terminal\n")) << run.output;
        EXPECT_FALSE(Contains(run.output, "libgtk-3")) << run.output;
        EXPECT_TRUE(Contains(run.output, "Could not open device interface")) << run.output;
    }
}

// Without an interface named, the window was the way to choose one: when it
// cannot open, the run says why before it asks for the interface.
TEST(GuiLoaderTest, AWindowThatCannotOpenSaysWhyBeforeTheUsageHint) {
    const struct {
        const char *what;
        std::vector<std::string> env;
        const char *reason;
    } cases[] = {
        {"no display", {}, "kyvaprog: cannot open the window: DISPLAY is not set\n"},
        {"dead display",
         {std::string("DISPLAY=") + kDeadDisplay},
         "kyvaprog: cannot open the window: DISPLAY :7913 cannot be opened\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = RunProgram(KYVAPROG_PATH, {}, c.env);
        EXPECT_EQ(run.exitStatus, 64) << run.output; // EX_USAGE
        const size_t reason = run.output.find(c.reason);
        ASSERT_NE(reason, std::string::npos) << run.output;
        EXPECT_GT(run.output.find("kyvaprog: name the interface to update"), reason);
    }
    // Asked for the terminal, nobody wanted the window.
    const ProgramRun run = RunProgram(KYVAPROG_PATH, {"--console"}, {});
    EXPECT_FALSE(Contains(run.output, "cannot open the window")) << run.output;
}

} // namespace
