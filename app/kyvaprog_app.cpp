#include "app/kyvaprog_app.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/attached/attached.h"
#include "app/cli/command_line.h"
#include "app/cli/device_path.h"
#include "app/cli/version_text.h"
#include "app/console/console_host.h"
#include "app/console/json_records.h"
#include "app/console/output_stream.h"
#include "app/console/wait_for_interface.h"
#include "app/dialog/kyvaprog_dlg.h"
#include "app/dialog/retry.h"
#include "app/doctor/doctor.h"
#include "app/gui_front_end.h"
#include "app/image/image_file.h"
#include "app/image/sent_image.h"
#include "app/parallel/parallel_run.h"
#include "app/station/station_host.h"
#include "app/station/station_run.h"
#include "app/text/text_output.h"

namespace {

// The record that tells a reader of the JSON lines why they stop.
std::string ErrorRecord(JsonRecords *records, int status, const std::string &message,
                        const std::string &interface = "") {
    return records->Record("error", interface,
                           JsonText("message", message) + JsonCount("exit", status));
}

// An error that ends the program before an update: "kyvaprog: " and the
// message on stderr, and under --json its record on stdout as well.
// `records` is null when no JSON is asked for.
int Fail(int status, const std::string &message, JsonRecords *records, bool usage = false,
         const std::string &interface = "") {
    fprintf(stderr, "kyvaprog: %s\n%s", TerminalSafe(message).c_str(),
            usage ? "Try 'kyvaprog --help'.\n" : "");
    if (records) {
        fputs(ErrorRecord(records, status, message, interface).c_str(), stdout);
        fflush(stdout);
    }
    return status;
}

int UsageError(const std::string &message, JsonRecords *records) {
    return Fail(EXIT_USAGE, message, records, true);
}

// The interface of a single run; kind None when none is named.
NamedInterface SingleInterface(const ProgramOptions &options) {
    return options.interfaces.empty() ? NamedInterface() : options.interfaces[0];
}

// The name a user typed for the interface, for the wait's messages.
std::string InterfaceName(const ProgramOptions &options) {
    return SingleInterface(options).word;
}

// Whether the interface is looked for by its node rather than in the list
// of what is attached.
bool NamedByNode(const NamedInterface &named) {
    return named.kind == NamedInterface::Kind::DevicePath || !named.hidNode.empty();
}

// Whether the interface is attached now: its node, or for a port or the
// cable its entry in `attached`, the list taken now.
bool InterfacePresent(const NamedInterface &named, const std::vector<AttachedInterface> &attached) {
    if (named.kind == NamedInterface::Kind::DevicePath)
        return DevicePathExists(named.devicePath);
    if (!named.hidNode.empty())
        return DevicePathExists(named.hidNode);
    return FindAttached(named, attached) != nullptr;
}

// The same, listing what is attached (the cables with the vendor ID) only
// when the interface is looked for there.
bool InterfacePresent(const NamedInterface &named, int32_t vendorId) {
    return InterfacePresent(named, NamedByNode(named) ? std::vector<AttachedInterface>()
                                                      : ListAttached(vendorId));
}

// Why a run that wanted the window got none.
std::string NoWindowReason() {
    const char *display = getenv("DISPLAY");
    if (!display || !*display)
        return "DISPLAY is not set";
    return "DISPLAY " + TerminalSafe(display) + " cannot be opened";
}

int RunConsole(const DlgStartUp &startUp, const ProgramOptions &options, ConsoleHost::Style style,
               const JsonRecords &records) {
    DlgStartUp attemptStartUp = startUp;
    JsonRecords attemptRecords = records;
    for (int attempt = 1;; attempt++) {
        // A host shows one run: each attempt has its own.
        ConsoleHost host(stdout, style);
        host.SetInterface(InterfaceName(options));
        host.SetRecords(attemptRecords);
        if (!host.Open()) {
            perror("kyvaprog: signal set-up");
            return OUTCOME_OTHER;
        }
        DlgOutcome outcome;
        std::string hint;
        std::string warning;
        std::string deviceState;
        int32_t result;
        {
            CKYVAprogDlg dlg(attemptStartUp);
            host.Run(dlg);
            outcome = dlg.Outcome();
            hint = dlg.OpenFailureHint();
            warning = dlg.LineWarning();
            deviceState = dlg.DeviceState();
            result = dlg.TransferResult();
        }
        if (attempt > options.retries || !MayPassOnRetry(outcome, result)) {
            if (outcome == OUTCOME_OPEN_FAILED && !SingleInterface(options).hidSerial.empty()) {
                // Which serial numbers would have worked.
                const std::string cables = CableWords(ListAttached(options.vendorId));
                if (!cables.empty())
                    hint = "cables attached: " + cables;
            }
            if (!hint.empty())
                host.ShowHint(hint);
            host.SetDeviceState(deviceState);
            if (!warning.empty())
                host.ShowWarning(warning);
            host.ShowOutcome(outcome);
            return outcome;
        }
        // The dialog closed the trace with its run.
        attemptStartUp.commTrace = attemptStartUp.trace = nullptr;
        host.WaitWritten();
        attemptRecords = host.Records();
        if (options.json)
            fputs(attemptRecords
                      .Record("retry", InterfaceName(options), JsonCount("attempt", attempt + 1))
                      .c_str(),
                  stdout);
        else if (!options.quiet)
            printf("Attempt %d of %d:\n", attempt + 1, options.retries + 1);
        fflush(stdout);
    }
}

// The start-up of one interface of several.
DlgStartUp StartUpFor(const DlgStartUp &common, const NamedInterface &named) {
    DlgStartUp startUp = common;
    startUp.named = named;
    return startUp;
}

// --parallel: every interface in the terminal, each with its own dialog.
int RunParallel(const DlgStartUp &common, const ProgramOptions &options, ConsoleHost::Style style,
                const JsonRecords &records) {
    ParallelRun run(stdout, style);
    run.SetRecords(records);
    for (const NamedInterface &named : options.interfaces) {
        const int32_t vendorId = options.vendorId;
        run.Add(named.word, StartUpFor(common, named),
                [named, vendorId] { return InterfacePresent(named, vendorId); });
    }
    ParallelRun::Options runOptions;
    runOptions.allOrNothing = options.allOrNothing;
    runOptions.wait = options.wait;
    runOptions.waitSeconds = options.waitSeconds;
    runOptions.retries = options.retries;
    return run.Run(runOptions);
}

// --station: each interface a slot, HID a slot for every cable that
// appears; the log opened before the first device.
int RunStation(const DlgStartUp &common, const ProgramOptions &options, ConsoleHost::Style style,
               const SentImage &image, JsonRecords *json) {
    StationLog log;
    std::string error;
    if (!options.logFile.empty() && !log.Open(options.logFile, &error))
        return Fail(EXIT_CANT_CREATE, options.logFile + ": cannot be opened (" + error + ")", json);
    StationContext context;
    context.host = StationHostName();
    context.version = KYVA_VERSION_TEXT;
    context.imageSize = image.size;
    context.imageSha256 = image.sha256;
    const int32_t vendorId = options.vendorId;
    // What is attached is listed only when a slot looks for its device there.
    const bool listed =
        std::any_of(options.interfaces.begin(), options.interfaces.end(),
                    [](const NamedInterface &named) { return !NamedByNode(named); });
    StationRun run(stdout, style, context, options.retries,
                   listed ? StationRun::ListCables([vendorId] { return ListAttached(vendorId); })
                          : StationRun::ListCables());
    if (log.IsOpen())
        run.SetLog(&log, options.logFile);
    for (const NamedInterface &named : options.interfaces) {
        const DlgStartUp startUp = StartUpFor(common, named);
        if (named.word == "HID")
            run.AddCables(startUp);
        else
            run.AddSlot(named.word, startUp,
                        [named](const std::vector<AttachedInterface> &attached) {
                            return InterfacePresent(named, attached);
                        });
    }
    return run.Run();
}

// --doctor: the checks of every interface, or of the one named.
int Doctor(const ProgramOptions &options, JsonRecords *json) {
    DoctorRequest request;
    request.all = options.interfaces.empty();
    request.vendorId = options.vendorId;
    if (!request.all) {
        const NamedInterface &named = options.interfaces[0];
        request.name = named.word;
        request.hid = named.kind == NamedInterface::Kind::HidCable;
        request.path = request.hid                                      ? named.hidNode
                       : named.kind == NamedInterface::Kind::DevicePath ? named.devicePath
                                                                        : AttachedName(named);
        request.serial = named.hidSerial;
    }
    const std::vector<DoctorCheck> checks = RunDoctor(request);
    fputs((json ? DoctorJson(checks, json) : DoctorText(checks)).c_str(), stdout);
    return DoctorExitStatus(checks);
}

int Main(int argc, char **argv) {
    JsonRecords records(ConsoleHost::SteadyMs);
    ProgramOptions options;
    std::string error;
    if (ParseProgramOptions(argc, argv, &options, &error) != 0)
        return UsageError(error, AsksForJson(argc, argv) ? &records : nullptr);
    JsonRecords *const json = options.json ? &records : nullptr;
    if (options.help) {
        fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::string imageLine;
        if (!options.imageFile.empty()) {
            ImageFile imageFile;
            if (imageFile.Open(options.imageFile, &error) != ImageFile::Result::Ok)
                return Fail(EXIT_NO_INPUT, error, json);
            imageLine =
                ImageFileVersionLine(options.imageFile, imageFile.Size(), imageFile.Sha256());
        }
        fputs((json ? VersionJson(kyva_own_module(), &records)
                    : VersionText(kyva_own_module(), imageLine))
                  .c_str(),
              stdout);
        return 0;
    }
    if (options.list) {
        const std::vector<AttachedInterface> list = ListAttached(options.vendorId);
        fputs((json ? AttachedJson(list) : AttachedText(list)).c_str(), stdout);
        return 0;
    }

    if (options.doctor)
        return Doctor(options, json);

    const bool console = options.console || options.parallel || options.station ||
                         !GuiDisplayAvailable(&argc, &argv);
    const bool automatic = !options.interfaces.empty();
    if (console && !automatic) {
        if (!options.console)
            fprintf(stderr, "kyvaprog: cannot open the window: %s\n", NoWindowReason().c_str());
        fprintf(stderr,
                "kyvaprog: name the interface to update; attached now:\n%s"
                "for example: kyvaprog --console HID\n",
                AttachedText(ListAttached(options.vendorId)).c_str());
        if (json)
            fputs(ErrorRecord(json, EXIT_USAGE, "name the interface to update").c_str(), stdout);
        return EXIT_USAGE;
    }

    DlgStartUp startUp;
    startUp.cmdLine = CommandLineText(argc, argv);
    startUp.named = SingleInterface(options);
    startUp.vendorId = options.vendorId;

    // An image file stands in for the built-in resource. It is read whole
    // before anything is opened, and only those bytes are sent: an empty
    // one would "complete" an update that installed nothing.
    ImageFile imageFile;
    kyva_resource imageResource = {};
    kyva_module imageModule = {&imageResource, 1};
    if (!options.imageFile.empty()) {
        switch (imageFile.Open(options.imageFile, &error)) {
        case ImageFile::Result::Ok:
            break;
        case ImageFile::Result::Unreadable:
            return Fail(EXIT_NO_INPUT, error, json);
        case ImageFile::Result::TooLarge:
            return Fail(EXIT_DATA_ERROR, error, json);
        }
        if (imageFile.Size() == 0)
            return Fail(EXIT_DATA_ERROR, options.imageFile + ": empty image, nothing to send",
                        json);
        imageResource = {KYVA_RT_BINARYSEGMENT, IDR_BINARYSEGMENT, imageFile.Data(),
                         uint32_t(imageFile.Size())};
        startUp.module = &imageModule;
        startUp.title = ImageFileTitle(options.imageFile, imageFile.Sha256());
    }
    // What is sent is checked before anything is opened: a station must
    // never send another image than the one it was set up for. A file's
    // digest was taken as it was read.
    const SentImage sent = options.imageFile.empty()
                               ? SentImageOf(startUp.module)
                               : SentImage{uint32_t(imageFile.Size()), imageFile.Sha256()};
    if (!options.expectSha256.empty() && sent.sha256 != options.expectSha256)
        return Fail(EXIT_DATA_ERROR,
                    "the image to be sent has SHA-256 " + sent.sha256 + ", not the " +
                        options.expectSha256 + " expected; nothing was sent",
                    json);
    if (!options.traceFile.empty()) {
        FILE *trace = fopen(options.traceFile.c_str(), "w");
        if (!trace)
            return UsageError(options.traceFile + ": cannot be written", json);
        setvbuf(trace, nullptr, _IOLBF, 0);
        startUp.commTrace = trace; // the dialog closes it
        startUp.trace = trace;
    }

    const ConsoleHost::Style style =
        ConsoleHost::StyleFor(stdout, options.json, options.quiet, options.verbose);
    if (options.station)
        return RunStation(startUp, options, style, sent, json);
    // Each device of a bench waits for itself: the others go on meanwhile.
    if (options.parallel)
        return RunParallel(startUp, options, style, records);
    if (options.wait && automatic &&
        !WaitForInterface(InterfaceName(options), options.waitSeconds, json, stdout, [&options] {
            return InterfacePresent(SingleInterface(options), options.vendorId);
        })) {
        if (startUp.trace)
            fclose(startUp.trace);
        return Fail(OUTCOME_OPEN_FAILED,
                    InterfaceName(options) + " did not appear within " +
                        std::to_string(options.waitSeconds) + " s",
                    json, false, InterfaceName(options));
    }

    if (console)
        return RunConsole(startUp, options, style, records);
    // The window's list follows what is attached.
    const int32_t vendorId = options.vendorId;
    startUp.listAttached = [vendorId] { return ListAttached(vendorId); };
    CKYVAprogDlg dlg(startUp);
    RunGuiDialog(dlg);
    return dlg.Outcome();
}

} // namespace

int CKYVAprogApp::InitInstance(int argc, char **argv) {
    // A standard stream closed by the caller would be the next file opened
    // (an eventfd, the port), and output meant for it would go there.
    ReopenIfClosed(0);
    const bool outClosed = ReopenIfClosed(1);
    const bool errClosed = ReopenIfClosed(2);
    const int status = Main(argc, argv);
    if (outClosed && !errClosed)
        fputs("kyvaprog: output was lost: standard output is closed\n", stderr);
    return status;
}
