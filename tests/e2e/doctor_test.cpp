// What keeps an update from working, named by the failure's hint and by
// `kyvaprog --doctor`: a second process that has the simulator's pty open
// (with a lock, so the open is refused, or without, as cat has it),
// ModemManager probing the port, brltty having taken the adapter; the
// cable as the doctor finds it; and the doctor's JSON records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/fake_machine.h"
#include "tests/support/files.h"
#include "tests/support/machine.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRunMs = 60000;

// A process named kyva-holder that has a port open until the object goes,
// with an exclusive lock on it when asked to.
class Holder {
  public:
    Holder(const std::string &path, bool lock) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_NAME, "kyva-holder");
            const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
            const char held = fd >= 0 && (!lock || flock(fd, LOCK_EX | LOCK_NB) == 0);
            if (write(ready[1], &held, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char held = 0;
        held_ = pid_ > 0 && read(ready[0], &held, 1) == 1 && held;
        close(ready[0]);
    }
    ~Holder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    bool Held() const { return held_; }
    std::string Named() const { return "kyva-holder (PID " + std::to_string(pid_) + ")"; }
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

ProgramRun Kyvaprog(const std::vector<std::string> &args,
                    const std::map<std::string, std::string> &env = {}) {
    std::vector<std::string> argv = {KYVAPROG_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.env = env;
    options.unset = {"KYVA_HID_DIR"};
    if (env.empty())
        options.unset.push_back("KYVA_SYSFS_ROOT");
    options.errors = ChildOptions::Merged;
    return RunProgram(argv, options, kRunMs);
}

bool Has(const ProgramRun &run, const std::string &text) {
    return run.output.find(text) != std::string::npos;
}

// A small image, so that a run that goes wrong goes wrong soon.
class SmallImage {
  public:
    SmallImage() { WriteFile(Path(), std::string(1001, '\x5a')); }
    std::string Path() const { return dir_.File("app.bin"); }

  private:
    TempDir dir_;
};

TEST(HeldPort, ABusyPortNamesItsHolderInTheHintAndTheDoctor) {
    SimulatorProcess simulator;
    ASSERT_TRUE(simulator.Start({}));
    const std::string pty = simulator.Where();
    Holder holder(pty, true);
    ASSERT_TRUE(holder.Held());

    const ProgramRun run = Kyvaprog({"--console", pty});
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    EXPECT_TRUE(Has(run, pty + ": in use by another program\n")) << run.output;
    EXPECT_TRUE(Has(run, holder.Named() + " has it open; close that program, then try again."))
        << run.output;

    const ProgramRun doctor = Kyvaprog({"--doctor", pty});
    EXPECT_EQ(doctor.exitStatus, 1) << doctor.output;
    EXPECT_TRUE(Has(doctor, "fail  " + pty + ": also open in " + holder.Named())) << doctor.output;
    EXPECT_TRUE(Has(doctor, "(fix: kill " + std::to_string(holder.Pid()) + ")\n")) << doctor.output;
}

// cat PORT takes no lock: the update opens the port and its answers may go
// to cat; the failure says who else has the port.
TEST(HeldPort, ARunWithoutAnswersNamesTheOtherProgramOnThePort) {
    SimulatorProcess simulator;
    ASSERT_TRUE(simulator.Start({"--silent-from", "0"}));
    const std::string pty = simulator.Where();
    Holder holder(pty, false);
    ASSERT_TRUE(holder.Held());
    const SmallImage image;
    const ProgramRun run = Kyvaprog({"--console", "--image", image.Path(), pty});
    EXPECT_EQ(run.exitStatus, 3) << run.output;
    EXPECT_TRUE(Has(run, holder.Named() + " has " + pty +
                             " open too, and the device's answers may go there; close it."))
        << run.output;
}

TEST(ModemManagerPort, ARunWithoutAnyAnswerSaysModemManagerProbesThePort) {
    SimulatorProcess simulator;
    ASSERT_TRUE(simulator.Start({"--silent-from", "0"}));
    const std::string pty = simulator.Where();
    struct stat node {};
    ASSERT_EQ(stat(pty.c_str(), &node), 0);
    const FakeMachine machine;
    ASSERT_TRUE(machine.Ok());
    machine.AddProcess(77, "ModemManager", "/usr/sbin/ModemManager");
    machine.Write("/run/udev/data/c" + std::to_string(major(node.st_rdev)) + ":" +
                      std::to_string(minor(node.st_rdev)),
                  "E:ID_MM_DEVICE_PROCESS=1\n");
    const SmallImage image;
    const ProgramRun run = Kyvaprog({"--console", "--image", image.Path(), pty}, machine.Env());
    EXPECT_EQ(run.exitStatus, 3) << run.output;
    EXPECT_TRUE(Has(run, "ModemManager (PID 77) probes " + pty + " as a modem")) << run.output;

    const ProgramRun doctor = Kyvaprog({"--doctor", pty}, machine.Env());
    EXPECT_TRUE(Has(doctor, "warn  " + pty + ": ModemManager is told to probe it"))
        << doctor.output;
}

// The simulator's cable, picked by its serial number or by its node, is
// told with its IDs; a node that is not the cable, with the IDs it lacks.
TEST(DoctorCable, IsToldByItsListEntryAndANodeThatIsNotItByItsIds) {
    SKIP_UNLESS_MACHINE_HAS(MachinePart::Fuse);
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_EQ(mkdir(dir.File("hid").c_str(), 0755), 0);
    WriteFile(dir.File("plain"), "");
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--hid", "--hid-dir", dir.File("hid"), "--serial", "KY00017"}))
        << "the simulator did not start";
    const std::map<std::string, std::string> env = {{"KYVA_HID_DIR", sim.Where()}};
    const std::string node = sim.Where() + "/hidraw0";
    const std::string told =
        ": USB HID Device Cable at " + node + ", vendor 1209, product 0003, serial KY00017\n";
    const ProgramRun bySerial = Kyvaprog({"--doctor", "HID=KY00017"}, env);
    EXPECT_TRUE(Has(bySerial, "pass  HID" + told)) << bySerial.output;
    const ProgramRun byNode = Kyvaprog({"--doctor", "HID:" + node}, env);
    EXPECT_TRUE(Has(byNode, "pass  HID:" + node + told)) << byNode.output;
    const ProgramRun notIt = Kyvaprog({"--doctor", "HID:" + dir.File("plain")}, env);
    EXPECT_EQ(notIt.exitStatus, 1) << notIt.output;
    EXPECT_TRUE(Has(notIt, "fail  HID:" + dir.File("plain") + ": " + dir.File("plain") +
                               " is not the cable: its vendor and product are unknown, the "
                               "cable's 1209:0003\n"))
        << notIt.output;
}

// brltty took the CH340 adapter: its tty is gone. The open's hint and the
// doctor say why; the doctor's records are JSON lines of one shape.
TEST(BrlttyPort, AnAdapterBrlttyTookIsNamedByTheHintAndTheDoctor) {
    const FakeMachine machine;
    ASSERT_TRUE(machine.Ok());
    machine.AddAdapter({"ttyUSB0", "1-2", "0403", "6001", "ftdi_sio", "ftdi_sio", "188:0"});
    machine.Write("/sys/bus/usb/devices/1-3/idVendor", "1a86\n");
    machine.Write("/sys/bus/usb/devices/1-3/idProduct", "7523\n");
    machine.Write("/sys/bus/usb/devices/1-3/1-3:1.0/bInterfaceClass", "ff\n");
    machine.Write("/usr/bin/brltty", "");
    machine.Write("/usr/lib/udev/rules.d/85-brltty.rules",
                  "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", "
                  "GOTO=\"brltty_usb_run\"\n");
    const std::string missing = machine.At("/dev/ttyUSB1");
    const ProgramRun run = Kyvaprog({"--console", missing}, machine.Env());
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    EXPECT_TRUE(Has(run, missing + ": no such device\n")) << run.output;
    EXPECT_TRUE(Has(run, "brltty (the braille display daemon) has taken the USB adapter 1a86:7523"))
        << run.output;

    const ProgramRun doctor = Kyvaprog({"--doctor", "--json"}, machine.Env());
    EXPECT_EQ(doctor.exitStatus, 1) << doctor.output;
    // The records' shape is the schema's (every --json run is checked
    // against it); here, what they say.
    std::istringstream lines(doctor.output);
    int count = 0;
    bool tookIt = false;
    for (std::string line; std::getline(lines, line); count++) {
        EXPECT_EQ(
            line.rfind(count == 0 ? "{\"type\":\"check\",\"v\":1," : "{\"type\":\"check\",", 0), 0u)
            << line;
        tookIt |= line.find("\"interface\":null,") != std::string::npos &&
                  line.find("\"check\":\"brltty\",\"result\":\"fail\",\"text\":\"") !=
                      std::string::npos &&
                  line.find("USB 1a86:7523 has no serial port") != std::string::npos;
    }
    EXPECT_GT(count, 1);
    EXPECT_TRUE(tookIt) << doctor.output;
    const std::string adapter = machine.At("/dev/ttyUSB0");
    EXPECT_TRUE(Has(doctor, "\"interface\":\"" + adapter + "\","));
    EXPECT_TRUE(Has(doctor, "\"check\":\"interface\",\"result\":\"pass\",\"text\":\"" + adapter +
                                ": Serial Port (USB 0403:6001), driver ftdi_sio\"}"))
        << doctor.output;
}

} // namespace
