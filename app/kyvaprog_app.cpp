#include "app/kyvaprog_app.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/attached/attached.h"
#include "app/cli/command_line.h"
#include "app/cli/device_path.h"
#include "app/cli/version_text.h"
#include "app/console/console_host.h"
#include "app/console/text_output.h"
#include "app/console/wait_for_interface.h"
#include "app/dialog/kyvaprog_dlg.h"
#include "app/image/image_file.h"
#include "app/parallel/parallel_run.h"
#ifdef KYVA_HAVE_GUI
#include "app/gui_front_end.h"
#else
// Built without the window: every run uses the terminal.
static bool GuiDisplayAvailable(int *, char ***) {
    return false;
}
static int RunGuiDialog(CKYVAprogDlg &) {
    return IDCANCEL;
}
#endif

namespace {

// An error that ends the program before an update: "kyvaprog: " and the
// message on stderr, and under --json a record on stdout as well, so that
// a reader of the JSON lines learns why they stop.
int Fail(int status, const std::string &message, bool json, bool usage = false) {
    fprintf(stderr, "kyvaprog: %s\n%s", TerminalSafe(message).c_str(),
            usage ? "Try 'kyvaprog --help'.\n" : "");
    if (json) {
        printf("{\"type\":\"error\",\"message\":%s,\"exit\":%d}\n", JsonQuoted(message).c_str(),
               status);
        fflush(stdout);
    }
    return status;
}

int UsageError(const std::string &message, bool json) {
    return Fail(EXIT_USAGE, message, json, true);
}

// The name a user typed for the interface, for the wait's messages.
std::string InterfaceName(const ProgramOptions &options) {
    if (!options.interfaces.empty())
        return options.interfaces[0].word;
    if (!options.devicePath.empty())
        return options.devicePath;
    const int32_t port = CKYVAprogDlg::ScanCommandLine(options.cmdLine);
    return port == 0 ? "HID" : "COM" + std::to_string(port);
}

// Whether the interface is attached now: its node, or for the cable one
// with the vendor ID (and the serial number when one is named).
bool InterfacePresent(const NamedInterface &named, int32_t vendorId) {
    if (!named.devicePath.empty())
        return DevicePathExists(named.devicePath);
    if (!named.hidNode.empty())
        return DevicePathExists(named.hidNode);
    const int32_t port = CKYVAprogDlg::ScanCommandLine(named.cmdLine);
    const std::string name = port == 0 ? "HID" : "COM" + std::to_string(port);
    for (const AttachedInterface &entry : ListAttached(vendorId)) {
        if (entry.name == name && (named.hidSerial.empty() || entry.serial == named.hidSerial))
            return true;
    }
    return false;
}

bool InterfacePresent(const ProgramOptions &options) {
    NamedInterface named;
    named.cmdLine = options.cmdLine;
    named.devicePath = options.devicePath;
    named.hidNode = options.hidNode;
    named.hidSerial = options.hidSerial;
    return InterfacePresent(named, options.vendorId);
}

// Why a run that wanted the window got none.
std::string NoWindowReason() {
    const char *display = getenv("DISPLAY");
    if (!display || !*display)
        return "DISPLAY is not set";
    return "DISPLAY " + TerminalSafe(display) + " cannot be opened";
}

int RunConsole(const DlgStartUp &startUp, const ProgramOptions &options) {
    ConsoleHost host(stdout,
                     ConsoleHost::StyleFor(stdout, options.json, options.quiet, options.verbose));
    if (!host.Open()) {
        perror("kyvaprog: signal set-up");
        return OUTCOME_OTHER;
    }
    DlgOutcome outcome;
    std::string hint;
    std::string deviceState;
    {
        CKYVAprogDlg dlg(startUp);
        host.Run(dlg);
        outcome = dlg.Outcome();
        hint = dlg.OpenFailureHint();
        deviceState = dlg.DeviceState();
    }
    if (!hint.empty())
        host.ShowHint(hint);
    if (!deviceState.empty())
        host.ShowHint(deviceState);
    host.ShowOutcome(outcome);
    return outcome;
}

// --parallel: every interface in the terminal, each with its own dialog.
int RunParallel(const DlgStartUp &common, const ProgramOptions &options) {
    ParallelRun run(stdout,
                    ConsoleHost::StyleFor(stdout, options.json, options.quiet, options.verbose));
    for (const NamedInterface &named : options.interfaces) {
        DlgStartUp startUp = common;
        startUp.cmdLine = named.cmdLine;
        startUp.devicePath = named.devicePath;
        startUp.hidNode = named.hidNode;
        startUp.hidSerial = named.hidSerial;
        const int32_t vendorId = options.vendorId;
        run.Add(named.word, startUp,
                [named, vendorId] { return InterfacePresent(named, vendorId); });
    }
    ParallelRun::Options runOptions;
    runOptions.allOrNothing = options.allOrNothing;
    runOptions.wait = options.wait;
    runOptions.waitSeconds = options.waitSeconds;
    return run.Run(runOptions);
}

} // namespace

int CKYVAprogApp::InitInstance(int argc, char **argv) {
    ProgramOptions options;
    std::string error;
    if (ParseProgramOptions(argc, argv, &options, &error) != 0)
        return UsageError(error, AsksForJson(argc, argv));
    const bool json = options.json;
    if (options.help) {
        fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        fputs(VersionText(kyva_own_module()).c_str(), stdout);
        return 0;
    }
    if (options.list) {
        const std::vector<AttachedInterface> list = ListAttached(options.vendorId);
        fputs((json ? AttachedJson(list) : AttachedText(list)).c_str(), stdout);
        return 0;
    }

    const bool console = options.console || options.parallel || !GuiDisplayAvailable(&argc, &argv);
    const bool automatic =
        !options.devicePath.empty() || CKYVAprogDlg::ScanCommandLine(options.cmdLine) >= 0;
    if (console && !automatic) {
        if (!options.console)
            fprintf(stderr, "kyvaprog: cannot open the window: %s\n", NoWindowReason().c_str());
        fprintf(stderr,
                "kyvaprog: name the interface to update; attached now:\n%s"
                "for example: kyvaprog --console HID\n",
                AttachedText(ListAttached(options.vendorId)).c_str());
        if (json)
            Fail(EXIT_USAGE, "name the interface to update", true);
        return EXIT_USAGE;
    }

    DlgStartUp startUp;
    startUp.cmdLine = options.cmdLine;
    startUp.devicePath = options.devicePath;
    startUp.hidNode = options.hidNode;
    startUp.hidSerial = options.hidSerial;
    startUp.vendorId = options.vendorId;

    // An image file stands in for the built-in resource; the bytes stay in
    // the mapping, never copied. It is checked before anything is opened:
    // an empty one would "complete" an update that installed nothing.
    ImageFile imageFile;
    kyva_resource imageResource = {};
    kyva_module imageModule = {&imageResource, 1};
    if (!options.imageFile.empty()) {
        if (!imageFile.Open(options.imageFile, &error))
            return Fail(EXIT_NO_INPUT, error, json);
        if (imageFile.Size() == 0)
            return Fail(EXIT_DATA_ERROR, options.imageFile + ": empty image, nothing to send",
                        json);
        if (imageFile.Size() > size_t(INT32_MAX))
            return Fail(EXIT_DATA_ERROR, options.imageFile + ": larger than 2 GiB", json);
        imageResource = {KYVA_RT_BINARYSEGMENT, IDR_BINARYSEGMENT, imageFile.Data(),
                         uint32_t(imageFile.Size())};
        startUp.module = &imageModule;
    }
    if (!options.traceFile.empty()) {
        FILE *trace = fopen(options.traceFile.c_str(), "w");
        if (!trace)
            return UsageError(options.traceFile + ": cannot be written", json);
        setvbuf(trace, nullptr, _IOLBF, 0);
        startUp.commTrace = trace; // the dialog closes it
        startUp.trace = trace;
    }

    // Each device of a bench waits for itself: the others go on meanwhile.
    if (options.parallel)
        return RunParallel(startUp, options);
    if (options.wait && automatic &&
        !WaitForInterface(InterfaceName(options), options.waitSeconds, json, stdout,
                          [&options] { return InterfacePresent(options); })) {
        if (startUp.trace)
            fclose(startUp.trace);
        return Fail(OUTCOME_OPEN_FAILED,
                    InterfaceName(options) + " did not appear within " +
                        std::to_string(options.waitSeconds) + " s",
                    json);
    }

    if (console)
        return RunConsole(startUp, options);
    // The window's list follows what is attached.
    const int32_t vendorId = options.vendorId;
    startUp.listAttached = [vendorId] { return ListAttached(vendorId); };
    CKYVAprogDlg dlg(startUp);
    RunGuiDialog(dlg);
    return dlg.Outcome();
}
