#include "app/gui_front_end.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/console/window_report.h"
#include "app/dialog/kyvaprog_dlg.h"
#include "app/gui/gui_dialog_window.h"

bool GuiDisplayAvailable(int *argc, char ***argv) {
    // The window draws nothing with OpenGL; without this GDK would load the
    // GL driver (tens of megabytes with Mesa's) to choose its visuals.
    setenv("GDK_GL", "disable", 0);
    return gtk_init_check(argc, argv);
}

int RunGuiDialog(CKYVAprogDlg &dlg) {
    CGuiDialogWindow window(dlg);
    return window.Run();
}

GuiDialogEvents CGuiDialogWindow::EventsFor(CGuiDialogWindow *self) {
    CKYVAprogDlg &dlg = self->dlg_;
    GuiDialogEvents events;
    events.documentComplete = [self, &dlg] {
        dlg.OnDocumentComplete();
        self->FollowRun();
    };
    events.buttonUpdate = [self, &dlg] {
        dlg.OnButtonUpdate();
        self->FollowRun();
    };
    events.buttonClose = [self] { self->Close(); };
    events.notify = [self, &dlg](uint32_t type, uintptr_t record) {
        dlg.OnDevCommNotify(type, reinterpret_cast<void *>(record));
        self->FollowRun();
    };
    events.ending = [self](int) { return self->closing_ || self->AutomaticRunEnded(); };
    return events;
}

CGuiDialogWindow::CGuiDialogWindow(CKYVAprogDlg &dlg) : dlg_(dlg), host_(EventsFor(this)) {
    dlg_.SetHost(&host_);
    // As the dialog framework does: the window and its controls exist, the
    // dialog initialises them, then the page loads.
    dlg_.OnInitDialog();
    std::vector<std::string> deviceDirs = {"/dev"};
    const char *hidDir = getenv("KYVA_HID_DIR");
    if (hidDir && *hidDir)
        deviceDirs.push_back(hidDir);
    host_.WatchDevices(deviceDirs, [this] { dlg_.OnDeviceChange(); });
    host_.LoadPage();
    // Ended from outside, the window goes the way its Close button goes.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        signalSources_.push_back(g_unix_signal_add(
            signal,
            [](gpointer window) -> gboolean {
                static_cast<CGuiDialogWindow *>(window)->Close();
                return G_SOURCE_CONTINUE;
            },
            this));
    }
}

CGuiDialogWindow::~CGuiDialogWindow() {
    if (figuresTimer_)
        g_source_remove(figuresTimer_);
    for (guint source : signalSources_)
        g_source_remove(source);
    dlg_.SetHost(nullptr);
}

void CGuiDialogWindow::Close() {
    closing_ = true;
    const bool aborts = dlg_.Running() && dlg_.AutomaticMode();
    dlg_.OnButtonClose();
    if (aborts)
        WriteWindowOutcome(dlg_, stderr);
}

// Only an automatic run ends the dialog by itself. Its outcome and the
// reason go to the terminal it was started from; a failure stays on the
// screen, with its hint, until the user closes the window.
bool CGuiDialogWindow::AutomaticRunEnded() {
    WriteWindowOutcome(dlg_, stderr);
    const int32_t outcome = dlg_.Outcome();
    return outcome == OUTCOME_COMPLETE || outcome == OUTCOME_ABORTED;
}

void CGuiDialogWindow::FollowRun() {
    const bool running = figures_.Follow(dlg_, g_get_monotonic_time() / 1000);
    if (running && !figuresTimer_) {
        figuresTimer_ = g_timeout_add(kFiguresMs, OnFiguresTimer, this);
        host_.SetProgressFigures("");
    } else if (!running && figuresTimer_) {
        g_source_remove(figuresTimer_);
        figuresTimer_ = 0;
    }
}

gboolean CGuiDialogWindow::OnFiguresTimer(gpointer self) {
    auto *window = static_cast<CGuiDialogWindow *>(self);
    window->host_.SetProgressFigures(window->figures_.Text(g_get_monotonic_time() / 1000));
    return G_SOURCE_CONTINUE;
}
