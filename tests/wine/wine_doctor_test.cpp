// kyvaprog.exe --doctor under Wine: the COM ports of the system with what
// SetupAPI knows of them (Wine names its ports only in the SERIALCOMM key),
// the open of each, a port above COM9 opened as \\.\COMn, and no cable. Its
// own prefix has COM3, which leads nowhere, and COM12, the simulator's
// pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/machine.h"
#include "tests/support/simulator_process.h"
#include "tests/wine/wine_program.h"

namespace {

ProgramRun RunDoctor(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"--doctor"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRun run = RunWine(argv, nullptr, WineProgram(KYVA_WINE_DOCTOR_PREFIX));
    run.output.erase(std::remove(run.output.begin(), run.output.end(), '\r'), run.output.end());
    return run;
}

bool Has(const ProgramRun &run, const std::string &text) {
    return run.output.find(text) != std::string::npos;
}

TEST(WineDoctor, NamesTheComPortsAndHowTheyOpen) {
    SKIP_UNLESS_MACHINE_HAS(MachinePart::Wine);
    if (!std::filesystem::exists(KYVA_WINDOWS_PROGRAM))
        KYVA_SKIP("no " KYVA_WINDOWS_PROGRAM " (scripts/build-windows.sh)");
    ASSERT_EQ(
        RunProgram({KYVA_WINE_PREFIX_TOOL, KYVA_WINE_DOCTOR_PREFIX, "COM3", "COM12"}, {}, 600000)
            .exitStatus,
        0);
    SimulatorProcess simulator;
    ASSERT_TRUE(simulator.Start({}));
    LinkComPort(KYVA_WINE_DOCTOR_PREFIX, "com12", simulator.Where());
    std::filesystem::remove(std::string(KYVA_WINE_DOCTOR_PREFIX) + "/ports/com3");

    const ProgramRun all = RunDoctor({});
    EXPECT_EQ(all.exitStatus, 1) << all.output;
    for (const char *line :
         {"pass  COM12: Serial RS232 Port: COM12, with no device-setup entry (named only in the "
          "SERIALCOMM key)\n",
          "pass  COM12: opens as an update opens it\n",
          "pass  COM12: COM12 is above COM9: it is opened as \\\\.\\COM12, the form such a port "
          "needs\n",
          "pass  COM3: Serial RS232 Port: COM3, with",
          "fail  COM3: ", "warn  no USB HID cable with vendor 0x1209 and product 3 found\n"})
        EXPECT_TRUE(Has(all, line)) << line << "\n" << all.output;
    EXPECT_FALSE(Has(all, "COM3 is above COM9")) << all.output;

    const ProgramRun one = RunDoctor({"--json", "com12"});
    EXPECT_EQ(one.exitStatus, 0) << one.output;
    std::istringstream lines(one.output);
    std::string first;
    ASSERT_TRUE(std::getline(lines, first)) << one.output;
    EXPECT_EQ(first.rfind("{\"type\":\"check\",\"v\":1,\"interface\":\"COM12\",", 0), 0u) << first;
    EXPECT_TRUE(Has(one, "\"check\":\"interface\",\"result\":\"pass\",\"text\":\"COM12: "))
        << one.output;
    EXPECT_TRUE(Has(one, "\"check\":\"com-number\",\"result\":\"pass\"")) << one.output;
    EXPECT_FALSE(Has(one, "COM3")) << one.output;
}

} // namespace
