#include "app/gui_front_end.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/console/end_report.h"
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
    events.documentComplete = [&dlg] { dlg.OnDocumentComplete(); };
    events.buttonUpdate = [&dlg] { dlg.OnButtonUpdate(); };
    events.buttonClose = [self] { self->Close(); };
    events.notify = [&dlg](uint32_t type, uintptr_t record) {
        dlg.OnDevCommNotify(type, reinterpret_cast<void *>(record));
    };
    events.ending = [self](int) { return self->closing_ || self->AutomaticRunEnded(); };
    return events;
}

CGuiDialogWindow::CGuiDialogWindow(CKYVAprogDlg &dlg) : dlg_(dlg), host_(EventsFor(this)) {
    dlg_.SetHost(&host_);
    // As the dialog framework does: the window and its controls exist, the
    // dialog initialises them, then the page loads.
    dlg_.OnInitDialog();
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
    for (guint source : signalSources_)
        g_source_remove(source);
    dlg_.SetHost(nullptr);
}

void CGuiDialogWindow::Close() {
    closing_ = true;
    dlg_.OnButtonClose();
}

// Only an automatic run ends the dialog by itself. Its outcome and the
// reason go to the terminal it was started from; a failure stays on the
// screen, with its hint, until the user closes the window.
bool CGuiDialogWindow::AutomaticRunEnded() {
    // As the terminal does it: "kyvaprog: PATH: TEXT", the result's own
    // text and then what follows it; a run that completed says so too, as
    // the window closes.
    const int32_t outcome = dlg_.Outcome();
    const std::string report = outcome == OUTCOME_COMPLETE
                                   ? EndReport(dlg_.RunInterface(), host_.LatestText("StL1"), "")
                                   : EndReport(dlg_.RunInterface(), dlg_.EndText(), dlg_.EndHint());
    fputs(report.c_str(), stderr);
    fflush(stderr);
    return outcome == OUTCOME_COMPLETE || outcome == OUTCOME_ABORTED;
}
