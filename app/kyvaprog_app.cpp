#include "app/kyvaprog_app.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "app/console/console_host.h"
#include "app/console/text_output.h"
#include "app/dialog/kyvaprog_dlg.h"
#include "app/image/image_file.h"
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

int UsageError(const std::string &message) {
    fprintf(stderr, "kyvaprog: %s\nTry 'kyvaprog --help'.\n", message.c_str());
    return EXIT_USAGE;
}

// What to type on the command line for an entry, and the device behind it.
std::string EntryArgument(const InterfaceEntry &entry, int32_t vendorId) {
    char text[200];
    if (entry.itemData == ITEM_HID_CABLE)
        snprintf(text, sizeof text, "HID (vendor 0x%04x, product %u)", unsigned(vendorId),
                 unsigned(DLG_HID_PRODUCT_ID));
    else if (entry.itemData <= ITEM_MAX_COM)
        snprintf(text, sizeof text, "COM%d (%s)", entry.itemData, entry.path.c_str());
    else
        snprintf(text, sizeof text, "%s", entry.path.c_str());
    return text;
}

// Why a run that wanted the window got none.
std::string NoWindowReason() {
    const char *display = getenv("DISPLAY");
    if (!display || !*display)
        return "DISPLAY is not set";
    return "DISPLAY " + TerminalSafe(display) + " cannot be opened";
}

void PrintInterfaces(FILE *out, int32_t vendorId) {
    std::vector<std::string> paths;
    for (const InterfaceEntry &entry : BuildInterfaceList(dev_scan_serial_ports, &paths))
        fprintf(out, "%-34s %s\n", TerminalSafe(entry.label).c_str(),
                TerminalSafe(EntryArgument(entry, vendorId)).c_str());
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
    {
        CKYVAprogDlg dlg(startUp);
        host.Run(dlg);
        outcome = dlg.Outcome();
        hint = dlg.OpenFailureHint();
    }
    if (!hint.empty())
        host.ShowHint(hint);
    host.ShowOutcome(outcome);
    return outcome;
}

} // namespace

int CKYVAprogApp::InitInstance(int argc, char **argv) {
    ProgramOptions options;
    std::string error;
    if (ParseProgramOptions(argc, argv, &options, &error) != 0)
        return UsageError(error);
    if (options.help) {
        fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        printf("kyvaprog %s\n", KYVA_VERSION_TEXT);
        return 0;
    }
    if (options.list) {
        PrintInterfaces(stdout, options.vendorId);
        return 0;
    }

    const bool console = options.console || !GuiDisplayAvailable(&argc, &argv);
    const bool automatic =
        !options.devicePath.empty() || CKYVAprogDlg::ScanCommandLine(options.cmdLine) >= 0;
    if (console && !automatic) {
        if (!options.console)
            fprintf(stderr, "kyvaprog: cannot open the window: %s\n", NoWindowReason().c_str());
        fprintf(stderr, "kyvaprog: name the interface to update, one of:\n");
        PrintInterfaces(stderr, options.vendorId);
        fprintf(stderr, "for example: kyvaprog --console HID\n");
        return EXIT_USAGE;
    }

    DlgStartUp startUp;
    startUp.cmdLine = options.cmdLine;
    startUp.devicePath = options.devicePath;
    startUp.vendorId = options.vendorId;

    // An image file stands in for the built-in resource; the bytes stay in
    // the mapping, never copied.
    ImageFile imageFile;
    kyva_resource imageResource = {};
    kyva_module imageModule = {&imageResource, 1};
    if (!options.imageFile.empty()) {
        if (!imageFile.Open(options.imageFile, &error))
            return UsageError(error);
        if (imageFile.Size() > size_t(INT32_MAX))
            return UsageError(options.imageFile + ": larger than 2 GiB");
        imageResource = {KYVA_RT_BINARYSEGMENT, IDR_BINARYSEGMENT, imageFile.Data(),
                         uint32_t(imageFile.Size())};
        startUp.module = &imageModule;
    }
    if (!options.traceFile.empty()) {
        FILE *trace = fopen(options.traceFile.c_str(), "w");
        if (!trace)
            return UsageError(options.traceFile + ": cannot be written");
        setvbuf(trace, nullptr, _IOLBF, 0);
        startUp.commTrace = trace; // the dialog closes it
        startUp.trace = trace;
    }

    if (console)
        return RunConsole(startUp, options);
    CKYVAprogDlg dlg(startUp);
    RunGuiDialog(dlg);
    return dlg.Outcome();
}
