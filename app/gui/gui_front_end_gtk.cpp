#include "app/gui_front_end.h"

#include <gtk/gtk.h>

#include "app/gui/gui_dialog_window.h"
#include "app/dialog/kyvaprog_dlg.h"

bool GuiDisplayAvailable(int *argc, char ***argv) {
    return gtk_init_check(argc, argv);
}

int RunGuiDialog(CKYVAprogDlg &dlg) {
    CGuiDialogWindow window(dlg);
    return window.Run();
}

GuiDialogEvents CGuiDialogWindow::EventsFor(CKYVAprogDlg &dlg) {
    GuiDialogEvents events;
    events.documentComplete = [&dlg] { dlg.OnDocumentComplete(); };
    events.buttonUpdate = [&dlg] { dlg.OnButtonUpdate(); };
    events.buttonClose = [&dlg] { dlg.OnButtonClose(); };
    events.notify = [&dlg](uint32_t type, uintptr_t record) {
        dlg.OnDevCommNotify(type, reinterpret_cast<void *>(record));
    };
    return events;
}

CGuiDialogWindow::CGuiDialogWindow(CKYVAprogDlg &dlg) : dlg_(dlg), host_(EventsFor(dlg)) {
    dlg_.SetHost(&host_);
    // As the dialog framework does: the window and its controls exist, the
    // dialog initialises them, then the page loads.
    dlg_.OnInitDialog();
    host_.LoadPage();
}

CGuiDialogWindow::~CGuiDialogWindow() {
    dlg_.SetHost(nullptr);
}
