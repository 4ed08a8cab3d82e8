#include "tests/wine/wine_program.h"

#include <filesystem>

ProgramUnderTest WineProgram(const std::string &prefix) {
    ProgramUnderTest program;
    program.command = {KYVA_WINE_WRAPPER};
    program.env = {{"WINEPREFIX", prefix},
                   {"WINEDEBUG", "-all"},
                   // Wine reads the arguments in the locale's encoding.
                   {"LC_ALL", "C.UTF-8"},
                   {"KYVA_WINDOWS_PROGRAM", KYVA_WINDOWS_PROGRAM}};
    program.builtInImage = KYVA_WINDOWS_IMAGE;
    program.serialPort = [prefix](const std::string &pty) {
        LinkComPort(prefix, "com7", pty);
        return std::string("COM7");
    };
    // Wine's Z: drive is /.
    program.hostPath = [](const std::string &path) { return "Z:" + path; };
    return program;
}

void LinkComPort(const std::string &prefix, const std::string &name, const std::string &target) {
    const std::filesystem::path link = prefix + "/ports/" + name;
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
}

ProgramRun RunWine(const std::vector<std::string> &args,
                   const std::function<void(ChildProcess &, const std::string &)> &seen,
                   const ProgramUnderTest &program) {
    std::vector<std::string> argv = program.command;
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.env = program.env;
    options.errors = ChildOptions::Merged;
    return RunProgram(argv, options, 120000, seen);
}
