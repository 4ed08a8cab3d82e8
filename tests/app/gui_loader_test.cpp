// Which runs of the program load the window front end, and with it GTK:
// the dynamic loader's own report (LD_DEBUG=files) of every file it maps
// shows what a run loaded. Each run names a serial device that is not
// there, so it ends at once with "could not be opened".

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/gui/gui_module_abi.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kOpenFailed = 2;
constexpr char kMissingDevice[] = "/dev/kyva-test-no-such-device";
// An X display and a Wayland socket that nobody serves.
constexpr char kDeadDisplay[] = ":7913";
constexpr char kDeadWayland[] = "kyva-test-no-such-wayland";

// Runs program with args; the environment is ours without any display,
// plus `extra`, and the loader reports the files it maps.
ProgramRun RunWithoutDisplay(const std::string &program, const std::vector<std::string> &args,
                             const std::map<std::string, std::string> &extra) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.env = extra;
    options.env["LD_DEBUG"] = "files";
    options.errors = ChildOptions::Merged;
    return RunProgram(argv, options, 60000);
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
    // Makes the directories of root/relative and gives that path.
    std::string Path(const std::string &relative) const {
        const fs::path path = fs::path(dir_.Path()) / relative;
        fs::create_directories(path.parent_path());
        return path.string();
    }

  private:
    TempDir dir_;
};

struct DisplayCase {
    const char *what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool loadsWindow;
};

TEST(GuiLoaderTest, TheWindowIsLoadedOnlyWhenThereIsADisplayToShowItOn) {
    const std::pair<const std::string, std::string> display = {"DISPLAY", kDeadDisplay};
    const std::pair<const std::string, std::string> wayland = {"WAYLAND_DISPLAY", kDeadWayland};
    const DisplayCase cases[] = {
        {"no display", {kMissingDevice}, {}, false},
        {"empty display names",
         {kMissingDevice},
         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
         false},
        {"--console with a display", {"--console", kMissingDevice}, {display, wayland}, false},
        {"--json with a display", {"--json", kMissingDevice}, {display}, false},
        {"X display", {kMissingDevice}, {display}, true},
        {"Wayland display", {kMissingDevice}, {wayland}, true},
    };
    for (const DisplayCase &c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = RunWithoutDisplay(KYVAPROG_PATH, c.args, c.env);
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
        RunWithoutDisplay(program, {kMissingDevice}, {{"DISPLAY", kDeadDisplay}});
    EXPECT_EQ(run.exitStatus, kOpenFailed) << run.output;
    EXPECT_TRUE(Contains(run.output, "/usr/bin/../lib/kyvaprog/kyvaprog-gui.so")) << run.output;
    EXPECT_FALSE(Contains(run.output, "no window")) << run.output;
}

TEST(GuiLoaderTest, AProgramWithoutAUsableWindowModuleRunsInTheTerminal) {
    const std::string otherVersion = "bin/gui/kyvaprog-gui.so: built for interface version " +
                                     std::to_string(KYVA_GUI_INTERFACE_VERSION + 1) +
                                     ", this program needs " +
                                     std::to_string(KYVA_GUI_INTERFACE_VERSION);
    struct {
        const char *what;
        const char *module; // contents of gui/kyvaprog-gui.so, or null: none
        const char *copyOf; // or the file it is a copy of
        std::string reason;
    } const cases[] = {
        {"no module", nullptr, nullptr,
         "kyvaprog-gui.so not found; the window comes with the package kyvaprog-gtk"},
        {"not a module", "not a shared object", nullptr, "bin/gui/kyvaprog-gui.so: "},
        {"a module for another version", nullptr, OTHER_VERSION_MODULE_PATH, otherVersion},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        const std::string program = tree.Path("bin/kyvaprog");
        fs::copy_file(KYVAPROG_PATH, program);
        if (c.module)
            std::ofstream(tree.Path("bin/gui/kyvaprog-gui.so")) << c.module;
        if (c.copyOf)
            fs::copy_file(c.copyOf, tree.Path("bin/gui/kyvaprog-gui.so"));
        const ProgramRun run =
            RunWithoutDisplay(program, {kMissingDevice}, {{"DISPLAY", kDeadDisplay}});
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
        std::map<std::string, std::string> env;
        const char *reason;
    } cases[] = {
        {"no display", {}, "kyvaprog: cannot open the window: DISPLAY is not set\n"},
        {"dead display",
         {{"DISPLAY", kDeadDisplay}},
         "kyvaprog: cannot open the window: DISPLAY :7913 cannot be opened\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = RunWithoutDisplay(KYVAPROG_PATH, {}, c.env);
        EXPECT_EQ(run.exitStatus, 64) << run.output; // EX_USAGE
        const size_t reason = run.output.find(c.reason);
        ASSERT_NE(reason, std::string::npos) << run.output;
        EXPECT_GT(run.output.find("kyvaprog: name the interface to update"), reason);
    }
    // Asked for the terminal, nobody wanted the window.
    const ProgramRun run = RunWithoutDisplay(KYVAPROG_PATH, {"--console"}, {});
    EXPECT_FALSE(Contains(run.output, "cannot open the window")) << run.output;
}

} // namespace
