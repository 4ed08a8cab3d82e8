#include "app/gui/gui_dialog_window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>

#include "app/gui/gui_host_table.h"

GuiDialogEvents CGuiDialogWindow::EventsFor(CGuiDialogWindow *self) {
    const kyva_gui_dialog &dlg = self->dlg_;
    GuiDialogEvents events;
    events.documentComplete = [self, &dlg] {
        dlg.document_complete(dlg.ctx);
        self->FollowRun();
    };
    events.buttonUpdate = [self, &dlg] {
        dlg.button_update(dlg.ctx);
        self->FollowRun();
    };
    events.buttonClose = [self] { self->Close(); };
    events.notify = [self, &dlg](uint32_t type, uintptr_t record) {
        dlg.notify(dlg.ctx, type, record);
        self->FollowRun();
    };
    // Only an automatic run ends the dialog by itself; a failure stays on
    // the screen, with its hint, until the user closes the window.
    events.ending = [self, &dlg](int) { return self->closing_ || dlg.run_ended(dlg.ctx) != 0; };
    return events;
}

CGuiDialogWindow::CGuiDialogWindow(const kyva_gui_dialog &dialog)
    : dlg_(dialog), host_(EventsFor(this)) {
    const kyva_gui_host table = GuiHostTable(&host_);
    dlg_.set_host(dlg_.ctx, &table);
    // As the dialog framework does: the window and its controls exist, the
    // dialog initialises them, then the page loads.
    dlg_.init_dialog(dlg_.ctx);
    std::vector<std::string> deviceDirs = {"/dev"};
    const char *hidDir = getenv("KYVA_HID_DIR");
    if (hidDir && *hidDir)
        deviceDirs.push_back(hidDir);
    host_.WatchDevices(deviceDirs, [this] { dlg_.device_change(dlg_.ctx); });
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
    dlg_.set_host(dlg_.ctx, nullptr);
}

void CGuiDialogWindow::Close() {
    closing_ = true;
    dlg_.button_close(dlg_.ctx);
}

void CGuiDialogWindow::FollowRun() {
    const bool running = dlg_.follow_figures(dlg_.ctx, g_get_monotonic_time() / 1000);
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
    const kyva_gui_dialog &dlg = window->dlg_;
    window->host_.SetProgressFigures(dlg.figures_text(dlg.ctx, g_get_monotonic_time() / 1000));
    return G_SOURCE_CONTINUE;
}
