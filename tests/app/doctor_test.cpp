// The doctor's facts and checks on a machine of files (KYVA_SYSFS_ROOT):
// the driver, latency timer and autosuspend of USB serial adapters in sysfs,
// their udev properties, ModemManager and brltty in /proc and the udev
// rules, who holds a port; and the access check on a real pty for users in
// and out of its group.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/doctor/doctor.h"
#include "app/machine/failure_cause.h"
#include "tests/device/other_user.h"
#include "tests/device/pty_pair.h"
#include "tests/support/fake_machine.h"
#include "tests/support/machine.h"

namespace fs = std::filesystem;

namespace {

using Adapter = FakeMachine::Adapter;

// Each test on a machine of its own.
class DoctorFacts : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so no test runs on a machine that could
    // not be set up. KYVA_HID_DIR is dropped because a value inherited from the caller's
    // environment would still be set while the test runs.
    void SetUp() override {
        ASSERT_TRUE(machine_.Ok());
        unsetenv("KYVA_HID_DIR");
    }
    // The machine is private to the fixture, so test bodies reach it through these forwarders.
    // Paths are given as the program knows them, such as /proc/812, and At turns one into its
    // place in the fake tree, which direct filesystem calls like remove_all need.
    std::string At(const std::string &absolute) const { return machine_.At(absolute); }
    void Write(const std::string &absolute, const std::string &text) const {
        machine_.Write(absolute, text);
    }
    void Link(const std::string &target, const std::string &absolute) const {
        machine_.Link(target, absolute);
    }
    std::string AddAdapter(const Adapter &adapter) const { return machine_.AddAdapter(adapter); }
    // The command line is a std::string because it can hold NUL bytes between arguments, as /proc
    // has it. The open list names the files the process holds descriptors on.
    void AddProcess(int pid, const std::string &name, const std::string &cmdline,
                    const std::vector<std::string> &open = {}) const {
        machine_.AddProcess(pid, name, cmdline, open);
    }

  private:
    // gtest builds a new fixture object for each test, so adapters, processes and rules written by
    // one test are gone in the next.
    FakeMachine machine_;
};

// The fields run from the tty name and the USB position to the vendor, the product, two driver
// names and the device number. Tests repeat these values in literal paths: 1-2 appears under
// /sys/devices and 188:0 in /run/udev/data/c188:0, so a change here must be made there too.
const Adapter kFtdi = {"ttyUSB0", "1-2", "0403", "6001", "ftdi_sio", "ftdi_sio", "188:0"};
// The two driver names differ for this adapter, and the facts are expected to report the first,
// ch341, not ch341-uart.
const Adapter kCh340 = {"ttyUSB1", "1-3", "1a86", "7523", "ch341", "ch341-uart", "188:1"};
const Adapter kAcm = {"ttyACM0", "1-4", "2341", "0043", "cdc_acm", "cdc_acm", "166:0"};

// Gives the first check matching both names, or null when there is none, so callers test the
// pointer before reading it. It points into the caller's vector and is valid only while that
// vector lives unchanged.
const DoctorCheck *Find(const std::vector<DoctorCheck> &checks, const std::string &check,
                        const std::string &interface) {
    for (const DoctorCheck &c : checks) {
        if (c.check == check && c.interface == interface)
            return &c;
    }
    return nullptr;
}

TEST_F(DoctorFacts, AdaptersWithTheirDriversLatencyAndAutosuspend) {
    const std::string ftdi = AddAdapter(kFtdi);
    const std::string ch340 = AddAdapter(kCh340);
    const std::string acm = AddAdapter(kAcm);
    // Only the FTDI adapter gets a latency timer; the other two have no such file and must report
    // -1.
    Write("/sys/devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0/latency_timer", "16\n");
    // Set to auto for the CH340 alone, so that one adapter in the table differs from the "on" of
    // the others.
    Write("/sys/devices/pci0000:00/usb1/1-3/power/control", "auto\n");

    const struct {
        std::string node;
        const char *driver, *ids;
        int latency;
        const char *autosuspend;
        // Whether the port is taken to understand AT commands; of the three, only the cdc_acm one
        // is.
        bool at;
    } cases[] = {
        {ftdi, "ftdi_sio", "0403:6001", 16, "on", false},
        {ch340, "ch341", "1a86:7523", -1, "auto", false},
        {acm, "cdc_acm", "2341:0043", -1, "on", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node);
        const PortFacts facts = GatherPortFacts(c.node);
        EXPECT_EQ(facts.driver, c.driver);
        EXPECT_TRUE(facts.usb);
        EXPECT_EQ(UsbPairText(facts.usbId), c.ids);
        EXPECT_EQ(facts.latencyMs, c.latency);
        EXPECT_EQ(facts.autosuspend, c.autosuspend);
        EXPECT_EQ(facts.atCommands, c.at);
    }

    const PortFacts slow = GatherPortFacts(ftdi);
    // The last argument is the latency after the low-latency request. Still 16 after starting at
    // 16 means the request had no effect, hence the warning; the call below passes 1 with the same
    // facts and gets a pass.
    const DoctorCheck stuck = LatencyCheck("/dev/ttyUSB0", slow, 16);
    EXPECT_EQ(stuck.result, CheckResult::Warn);
    EXPECT_NE(stuck.text.find("did not take"), std::string::npos) << stuck.text;
    EXPECT_EQ(stuck.fix, "echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer");
    const DoctorCheck took = LatencyCheck("/dev/ttyUSB0", slow, 1);
    EXPECT_EQ(took.result, CheckResult::Pass);
    EXPECT_NE(took.text.find("16 ms, and the low-latency request brings it to 1 ms"),
              std::string::npos)
        << took.text;

    const DoctorCheck sleeps = AutosuspendCheck("/dev/ttyUSB1", GatherPortFacts(ch340));
    EXPECT_EQ(sleeps.result, CheckResult::Warn);
    // The fix addresses the USB device by its position, 1-3, since power/control belongs to the
    // device and not to the tty.
    EXPECT_EQ(sleeps.fix, "echo on | sudo tee /sys/bus/usb/devices/1-3/power/control");
    EXPECT_EQ(AutosuspendCheck("/dev/ttyUSB0", slow).result, CheckResult::Pass);
}

// Whether ModemManager probes a port follows its filter and the port's
// udev properties; it is found by its process and its command line.
TEST_F(DoctorFacts, ModemManagerProbesWhatItsFilterLetsThrough) {
    const std::string ftdi = AddAdapter(kFtdi);
    const std::string acm = AddAdapter(kAcm);
    // udev names its record of a character device c plus major:minor, so c188:0 belongs to kFtdi.
    // The ACM adapter gets no record and therefore has no candidate mark.
    Write("/run/udev/data/c188:0", "E:ID_MM_CANDIDATE=1\nE:ID_VENDOR_ID=0403\n");
    EXPECT_FALSE(FindModemManager().running);
    // The explicit length keeps the closing NUL: 22 characters of path and 1 NUL make 23. Built
    // from the plain literal, the string would end before it.
    AddProcess(812, "ModemManager", std::string("/usr/sbin/ModemManager\0", 23));
    const ModemManagerFacts mm = FindModemManager();
    ASSERT_TRUE(mm.running);
    EXPECT_EQ(mm.pid, 812);
    // The command line names no filter policy, so this is the value assumed without one.
    EXPECT_EQ(mm.policy, "STRICT");

    PortFacts ftdiFacts = GatherPortFacts(ftdi);
    EXPECT_EQ(UdevProperty(ftdiFacts, "ID_MM_CANDIDATE"), "1");
    EXPECT_EQ(ModemManagerCheck("/dev/ttyUSB0", mm, ftdiFacts).result, CheckResult::Pass);
    const DoctorCheck modem = ModemManagerCheck("/dev/ttyACM0", mm, GatherPortFacts(acm));
    EXPECT_EQ(modem.result, CheckResult::Warn);
    // The suggested udev rule must carry the adapter's own vendor and product, here 2341 and 0043.
    EXPECT_NE(modem.fix.find("ATTRS{idVendor}==\"2341\", ATTRS{idProduct}==\"0043\", "
                             "ENV{ID_MM_DEVICE_IGNORE}=\"1\""),
              std::string::npos)
        << modem.fix;

    // Only the policy changes; the port facts stay the same. The FTDI port that passed under
    // STRICT now draws a warning under DEFAULT.
    ModemManagerFacts legacy = mm;
    legacy.policy = "DEFAULT";
    EXPECT_EQ(ModemManagerCheck("/dev/ttyUSB0", legacy, ftdiFacts).result, CheckResult::Warn);
    Write("/run/udev/data/c188:0", "E:ID_MM_DEVICE_IGNORE=1\n");
    // The facts hold the properties read earlier, so they must be gathered again to see the new
    // record.
    ftdiFacts = GatherPortFacts(ftdi);
    const DoctorCheck ignored = ModemManagerCheck("/dev/ttyUSB0", legacy, ftdiFacts);
    EXPECT_EQ(ignored.result, CheckResult::Pass);
    EXPECT_NE(ignored.text.find("ignores it"), std::string::npos) << ignored.text;

    // The NUL inside the literal separates two arguments; without the explicit length the filter
    // option would be lost.
    AddProcess(813, "ModemManager", std::string("ModemManager\0--filter-policy=default\0", 38));
    // With process 812 gone, only 813 can be found, so the policy must come from its option. It is
    // given in lower case and reported in upper case.
    fs::remove_all(At("/proc/812"));
    EXPECT_EQ(FindModemManager().policy, "DEFAULT");
}

// brltty's rules claim adapters by vendor and product; a rules file of the
// same name in /etc masks the one in /usr/lib. An adapter it claimed has no
// tty left, and the hint for the missing port says so.
TEST_F(DoctorFacts, BrlttyClaimsAdaptersByTheirRules) {
    AddAdapter(kFtdi);
    const std::string ch340 = AddAdapter(kCh340);
    BrlttyFacts none = FindBrltty();
    EXPECT_FALSE(none.installed);
    EXPECT_EQ(BrlttyCheck("/dev/ttyUSB1", none, {0x1a86, 0x7523}).result, CheckResult::Pass);

    Write("/usr/bin/brltty", "");
    // The rules name adapters in two forms: the first by a PRODUCT match, 1a86/7523, the second by
    // separate idVendor and idProduct matches, 10c4 and ea60. The checks below expect both pairs
    // to count as claimed.
    Write("/usr/lib/udev/rules.d/85-brltty.rules",
          "# Device: 1A86:7523\n"
          "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", "
          "GOTO=\"brltty_usb_run\"\n"
          "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"10c4\", ATTRS{idProduct}==\"ea60\", "
          "GOTO=\"brltty_usb_run\"\n");
    const BrlttyFacts brltty = FindBrltty();
    EXPECT_TRUE(brltty.installed);
    EXPECT_EQ(brltty.rules, "/usr/lib/udev/rules.d/85-brltty.rules");
    EXPECT_TRUE(BrlttyClaims(brltty, {0x10c4, 0xea60}));
    const DoctorCheck claimed = BrlttyCheck("/dev/ttyUSB1", brltty, {0x1a86, 0x7523});
    EXPECT_EQ(claimed.result, CheckResult::Warn);
    EXPECT_EQ(claimed.fix, "sudo apt-get remove brltty");
    EXPECT_EQ(BrlttyCheck("/dev/ttyUSB0", brltty, {0x0403, 0x6001}).result, CheckResult::Pass);

    // The CH340 loses its tty.
    EXPECT_TRUE(BrlttyTookChecks(brltty, UsbDevicesWithoutPort()).empty());
    // While the tty is still there, nothing is blamed on brltty, even though its rules claim this
    // adapter.
    EXPECT_EQ(MissingPortCause(ch340), "");
    // Removes only the tty below the interface. The USB device 1-3 keeps its ids, which is the
    // state to detect: an adapter present without a port.
    fs::remove_all(At("/sys/devices/pci0000:00/usb1/1-3/1-3:1.0/ttyUSB1"));
    const std::vector<DoctorCheck> took = BrlttyTookChecks(brltty, UsbDevicesWithoutPort());
    // Exactly one, because the FTDI adapter still has its tty and no rule names it.
    ASSERT_EQ(took.size(), 1u);
    EXPECT_EQ(took[0].result, CheckResult::Fail);
    EXPECT_NE(took[0].text.find("USB 1a86:7523 has no serial port"), std::string::npos)
        << took[0].text;
    EXPECT_NE(MissingPortCause(ch340).find("brltty (the braille display daemon) has taken the "
                                           "USB adapter 1a86:7523"),
              std::string::npos);

    // The CH340 still has no tty here. Only the claim is gone, and with it the explanation, so the
    // cause becomes empty again.
    Link("/dev/null", "/etc/udev/rules.d/85-brltty.rules");
    EXPECT_TRUE(FindBrltty().claimed.empty());
    EXPECT_EQ(MissingPortCause(ch340), "");
}

// Who else has a port open, from the descriptors in /proc.
TEST_F(DoctorFacts, HoldersAreNamedWithTheirProcessIds) {
    const std::string ftdi = AddAdapter(kFtdi);
    AddProcess(4242, "minicom", "minicom", {ftdi});
    // A second process with an open descriptor on something other than the port; it must not be
    // listed as a holder.
    AddProcess(4300, "bash", "bash", {At("/proc/4300/cmdline")});
    const std::vector<PortHolder> holders = PortHolders(ftdi, nullptr);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, 4242);
    EXPECT_EQ(holders[0].name, "minicom");
    const DoctorCheck held = HoldersCheck("/dev/ttyUSB0", holders, 0);
    EXPECT_EQ(held.result, CheckResult::Fail);
    EXPECT_NE(held.text.find("also open in minicom (PID 4242)"), std::string::npos) << held.text;
    EXPECT_EQ(held.fix, "kill 4242");
    EXPECT_EQ(BusyCause(ftdi), "minicom (PID 4242) has it open; close that program, then try "
                               "again.");
    // Covers the joining of several holders, with commas and a final "and", and the wording for a
    // process whose name is empty.
    EXPECT_EQ(HoldersText({{1, "a"}, {2, "b"}, {3, ""}}),
              "a (PID 1), b (PID 2) and a program (PID 3)");
}

// The cable's udev rule: installed or not, and applied to a kernel node
// by the group it gives or the access list of the user at the seat.
TEST(DoctorUdevRule, SaysWhetherTheRuleReachedTheNode) {
    // In the table, an access record with this path counts as the rule being installed, and one
    // with an empty path gives the warning.
    const std::string rule = "/lib/udev/rules.d/60-kyvaprog.rules";
    const struct {
        const char *what;
        // Starts with the node's group and whether that group may read and write it. The two
        // plugdev rows differ only in that flag, and it alone turns the applied result from pass
        // to fail.
        NodeAccess access;
        // An access list makes the node pass even with group root. A node that is not the kernel's
        // passes without any rule, as there is nothing for udev to apply.
        bool kernelNode, acl;
        CheckResult installed, applied;
        const char *text;
    } cases[] = {
        {"no rule, root's node",
         {"root", false, false, false, ""},
         true,
         false,
         CheckResult::Warn,
         CheckResult::Fail,
         "has not reached the node (group root)"},
        {"plugdev",
         {"plugdev", true, false, false, rule},
         true,
         false,
         CheckResult::Pass,
         CheckResult::Pass,
         "group plugdev may read and write it"},
        {"the seat's access list",
         {"root", false, false, false, rule},
         true,
         true,
         CheckResult::Pass,
         CheckResult::Pass,
         "reached the node: its access list gives it to you"},
        {"plugdev without its mode",
         {"plugdev", false, false, false, rule},
         true,
         false,
         CheckResult::Pass,
         CheckResult::Fail,
         "plug the cable in again"},
        {"a virtual node",
         {"root", false, false, false, ""},
         false,
         false,
         CheckResult::Warn,
         CheckResult::Pass,
         "udev does not manage it"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<DoctorCheck> checks =
            UdevRuleChecks("HID", c.access, c.kernelNode, c.acl);
        // The order matters: the first check is about the rule being installed, the second about
        // it having reached the node.
        ASSERT_EQ(checks.size(), 2u);
        EXPECT_EQ(checks[0].result, c.installed);
        EXPECT_EQ(checks[1].result, c.applied);
        EXPECT_NE(checks[1].text.find(c.text), std::string::npos) << checks[1].text;
        EXPECT_EQ(checks[1].fix, c.applied == CheckResult::Fail ? "sudo udevadm trigger" : "");
    }
}

// The access check on a real port owned by root:dialout, 0660: a user
// outside the group is told to join it, one who has it in this login may
// open it.
TEST(DoctorAccess, FollowsTheUsersGroups) {
    // Giving the port to another group and switching to another user both need root.
    SKIP_UNLESS_MACHINE_HAS(MachinePart::Root);
    // The pty is a real device, so the doctor must look at the real machine and not at a tree of
    // files.
    unsetenv("KYVA_SYSFS_ROOT");
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const group *dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    ASSERT_EQ(chown(pty.slave_path(), 0, dialout->gr_gid), 0);
    // Mode 0660 gives others nothing, so membership of dialout alone decides whether a user other
    // than root gets in.
    ASSERT_EQ(chmod(pty.slave_path(), 0660), 0);
    DoctorRequest request;
    request.all = false;
    // Name and path are the same, and Find later matches the check's interface against this name.
    request.name = pty.slave_path();
    request.path = pty.slave_path();

    EXPECT_EQ(RunAsNobody([&] {
                  const std::vector<DoctorCheck> checks = RunDoctor(request);
                  const DoctorCheck *access = Find(checks, "permission", request.name);
                  return access && access->result == CheckResult::Fail &&
                         access->text == request.name +
                                             ": Add yourself to the 'dialout' group, then log "
                                             "in again." &&
                         access->fix == "sudo usermod -aG dialout \"$USER\"";
              }),
              0);

    // Changing identity cannot be undone once root is given up, so it happens in a child and the
    // test program stays root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group id is copied before RunDoctor runs, since getgrnam's result lies in static
        // storage that later group lookups may overwrite.
        const gid_t groups[] = {dialout->gr_gid};
        // The user id must go last: once it is no longer 0, setgroups and setresgid would be
        // refused. The primary group becomes 65534, so dialout is held only as a supplementary
        // group.
        if (setgroups(1, groups) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(100);
        const std::vector<DoctorCheck> checks = RunDoctor(request);
        const DoctorCheck *access = Find(checks, "permission", request.name);
        // The verdict travels as the exit status, because a gtest failure recorded in the child
        // would never reach the parent. _exit also skips the exit handlers and buffered output
        // copied from the parent.
        _exit(access && access->result == CheckResult::Pass &&
                      access->text.find("its group 'dialout' is yours in this login") !=
                          std::string::npos
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal fails as well. The printed status is the raw wait value: exit code
    // 1 shows as 256, and the 100 of a failed identity change as 25600.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
